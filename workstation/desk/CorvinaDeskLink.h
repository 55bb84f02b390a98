#pragma once
// The report desk's link over the message-link control: the local and report
// links by the titles the workstation state holds. UI thread only.

#include "workstation/desk/IDeskLink.h"

class CCorvinaCtrl;
struct WorkstationState;

class CorvinaDeskLink : public IDeskLink {
public:
    CorvinaDeskLink(CCorvinaCtrl& link, const WorkstationState& state) : m_link(link), m_state(state) {}
    void Send(LinkSide side, std::int32_t command, const QString& text) override;
    void Flush() override;

private:
    CCorvinaCtrl& m_link;
    const WorkstationState& m_state;
};
