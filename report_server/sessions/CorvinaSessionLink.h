#pragma once
// ISessionLink over the server's message-link control: the connection of the
// event being raised, and replies queued on that one connection. Holds the control
// by reference; call on the control's thread.

#include "report_server/sessions/ISessionLink.h"

#include <string>

class CCorvinaCtrl;

class CorvinaSessionLink : public ISessionLink {
public:
    explicit CorvinaSessionLink(CCorvinaCtrl& link) : m_link(link) {}

    std::int32_t EventConnection() const override;
    // A stored text with characters GBK cannot hold still goes out (ReplyGbk).
    bool SendText(std::int32_t connection, std::int32_t command, const std::string& utf8) override;
    bool SendLong(std::int32_t connection, std::int32_t command, std::int32_t value) override;
    bool SendWire(std::int32_t connection, std::string_view messages) override;
    std::size_t Unsent(std::int32_t connection) const override;

private:
    CCorvinaCtrl& m_link;
    std::string m_gbk;  // the reply being converted, kept so replies reuse one buffer
};
