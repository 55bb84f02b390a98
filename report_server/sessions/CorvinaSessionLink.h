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
    // A stored text with characters GBK cannot hold still goes out (each such
    // character as '?', logged), so a reply is never lost to its text.
    bool SendText(std::int32_t connection, std::int32_t command, const std::string& utf8) override;
    bool SendLong(std::int32_t connection, std::int32_t command, std::int32_t value) override;

private:
    CCorvinaCtrl& m_link;
    std::string m_gbk;  // the reply being converted, kept so a list's rows reuse one buffer
};
