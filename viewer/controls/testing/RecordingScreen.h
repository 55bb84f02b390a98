#pragma once
// A screen for tests: records every message the view control sends it, in order,
// with the display mode it was made for; answers VU_GET_CURRENT with m_current
// and SelectionRegion with m_region. A factory hands out screens that record
// into one shared log, so a test sees old and new screens alike.

#include "viewer/controls/IViewScreen.h"

#include <memory>
#include <vector>

class RecordingScreen : public IViewScreen {
public:
    struct Message {
        int screen;  // serial number of the screen made by the factory
        int mode;
        ViewMessage message;
        int code;
        intptr_t param;
        bool operator==(const Message&) const = default;
    };
    struct Log {
        std::vector<Message> messages;
        std::vector<int> modesMade;
        int destroyed = 0;
        CImageObject* current = nullptr;
        platform::Handle region = 0;
        // Called for each message after recording (tests that look into params).
        std::function<void(const Message&)> onMessage;
    };

    RecordingScreen(std::shared_ptr<Log> log, int mode, int serial) : m_log(std::move(log)), m_mode(mode), m_serial(serial) {}
    ~RecordingScreen() override { ++m_log->destroyed; }

    QWidget* Widget() override { return nullptr; }
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        Message m{m_serial, m_mode, message, code, param};
        m_log->messages.push_back(m);
        if (message == ViewMessage::Update && code == VU_GET_CURRENT && param)
            *reinterpret_cast<CImageObject**>(param) = m_log->current;
        if (m_log->onMessage)
            m_log->onMessage(m);
        return 0;
    }
    platform::Handle SelectionRegion(CImageObject*) override
    {
        const platform::Handle region = m_log->region;
        m_log->region = 0;
        return region;
    }

    static ScreenFactory Factory(std::shared_ptr<Log> log)
    {
        return [log](int mode, QWidget*, IViewControl&) -> std::unique_ptr<IViewScreen> {
            log->modesMade.push_back(mode);
            return std::make_unique<RecordingScreen>(log, mode, int(log->modesMade.size()));
        };
    }

private:
    std::shared_ptr<Log> m_log;
    int m_mode;
    int m_serial;
};
