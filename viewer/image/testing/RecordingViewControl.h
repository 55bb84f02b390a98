#pragma once
// A view control for tests: keeps every message sent or posted to it, in order,
// with a settable state word and data folder. Thread-safe (workers send to it).

#include "viewer/image/IViewControl.h"

#include <mutex>
#include <vector>

class RecordingViewControl : public IViewControl {
public:
    struct Message {
        ViewMessage message;
        int code;
        intptr_t param;
        bool posted;
        bool operator==(const Message&) const = default;
    };

    uint32_t ViewState() const override { return m_state; }
    std::string CurrentPath() const override { return m_currentPath; }
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({message, code, param, false});
        return m_sendResult;
    }
    void PostViewMessage(ViewMessage message, int code, intptr_t param) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({message, code, param, true});
    }
    std::vector<Message> Messages() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    uint32_t m_state = 0;
    std::string m_currentPath;
    intptr_t m_sendResult = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};
