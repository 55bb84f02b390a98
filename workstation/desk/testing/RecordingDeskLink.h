#pragma once
// A desk link for tests: keeps every command sent, with its link, in order.

#include "workstation/desk/IDeskLink.h"

#include <vector>

class RecordingDeskLink : public IDeskLink {
public:
    struct Sent {
        LinkSide side;
        std::int32_t command;
        QString text;
        bool operator==(const Sent&) const = default;
    };
    void Send(LinkSide side, std::int32_t command, const QString& text) override
    {
        m_sent.push_back({side, command, text});
    }
    std::vector<Sent> Take() { return std::exchange(m_sent, {}); }
    std::vector<Sent> m_sent;
};
