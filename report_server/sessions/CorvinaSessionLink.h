#pragma once
// ISessionLink over the server's message-link control: replies through its
// SaveCommand and SaveDataForLong, connections looked up in the process's link
// registry. Holds the control by reference; call on the control's thread.

#include "report_server/sessions/ISessionLink.h"

class CCorvinaCtrl;

class CorvinaSessionLink : public ISessionLink {
public:
    explicit CorvinaSessionLink(CCorvinaCtrl& link) : m_link(link) {}

    bool SendText(const std::string& remoteTitle, std::int32_t command, const std::string& utf8) override;
    bool SendLong(const std::string& remoteTitle, std::int32_t command, std::int32_t value) override;
    std::optional<std::int32_t> LiveConnection(const std::string& remoteTitle) const override;

private:
    CCorvinaCtrl& m_link;
};
