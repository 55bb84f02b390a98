#pragma once
// A desk link for tests: keeps every command sent, with its link, in order, and
// how many of them had been flushed; onFlush runs at each flush.

#include "workstation/desk/IDeskLink.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

class RecordingDeskLink : public IDeskLink {
public:
    struct Sent {
        LinkSide side;
        std::int32_t command;
        QString text;
        bool operator==(const Sent&) const = default;
        // Shown in a failed expectation as link, command and text.
        friend void PrintTo(const Sent& sent, std::ostream* out)
        {
            *out << (sent.side == LinkSide::Local ? "local " : "report ") << sent.command << " \""
                 << sent.text.toStdString() << '"';
        }
    };
    void Send(LinkSide side, std::int32_t command, const QString& text) override
    {
        m_sent.push_back({side, command, text});
    }
    void Flush() override
    {
        m_flushed = m_sent.size();
        if (onFlush)
            onFlush();
    }
    std::vector<Sent> Take()
    {
        m_flushed = 0;
        return std::exchange(m_sent, {});
    }
    std::vector<Sent> m_sent;
    std::size_t m_flushed = 0;  // of m_sent
    std::function<void()> onFlush;
};
