#pragma once
// A display-mode window and view control for cell tests: records every message
// a cell sends, with a settable view state and cine player count; its cine bar
// is a plain 30-pixel-high widget.

#include "viewer/image/cells/ICellHost.h"

#include <QWidget>

#include <vector>

class RecordingCellHost : public ICellHost {
public:
    struct Message {
        bool toControl;
        ViewMessage message;
        int code;
        intptr_t param;
        bool operator==(const Message&) const = default;
    };

    intptr_t SendToScreen(ViewMessage message, int code, intptr_t param) override {
        m_messages.push_back({false, message, code, param});
        return 0;
    }
    intptr_t SendToControl(ViewMessage message, int code, intptr_t param) override {
        m_messages.push_back({true, message, code, param});
        return 0;
    }
    uint32_t ViewState() const override { return m_state; }
    int RunningCinePlayers() const override { return m_cinePlayers; }
    std::unique_ptr<QWidget> OpenCineBar(CImageCell&, CImageObject*, bool forward) override {
        m_cineOpened.push_back(forward);
        auto bar = std::make_unique<QWidget>();
        bar->resize(100, 30);
        return bar;
    }
    // The messages with this code, in order.
    std::vector<Message> WithCode(int code) const {
        std::vector<Message> found;
        for (const Message& m : m_messages)
            if (m.code == code) found.push_back(m);
        return found;
    }

    uint32_t m_state = 0;
    int m_cinePlayers = 0;
    std::vector<Message> m_messages;
    std::vector<bool> m_cineOpened;
};
