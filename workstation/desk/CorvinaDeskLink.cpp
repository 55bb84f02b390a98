/*
 * Sends each desk command to the message-link control under the local or report link title the
 * workstation state holds, and pushes queued sends out on Flush.
 */
#include "workstation/desk/CorvinaDeskLink.h"

#include "workstation/core/WorkstationState.h"

#include "message_link/CCorvinaCtrl.h"

void CorvinaDeskLink::Send(LinkSide side, std::int32_t command, const QString& text)
{
    m_link.SaveCommand(side == LinkSide::Local ? m_state.LocalLinkTitle : m_state.ReportLinkTitle, command, text);
}

void CorvinaDeskLink::Flush() { m_link.FlushSends(); }
