/*
 * Forwards each ISessionLink call to the held message-link control. It adds only the wire forms of
 * replies: a text reply is converted to GBK through ReplyGbk into the reused m_gbk buffer, and a
 * long reply goes as a four-byte payload.
 */
#include "report_server/sessions/CorvinaSessionLink.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/PairMessage.h"

std::int32_t CorvinaSessionLink::EventConnection() const
{
    return m_link.EventConnection();
}

bool CorvinaSessionLink::SendText(std::int32_t connection, std::int32_t command, const std::string& utf8)
{
    return m_link.SendToConnection(connection, command, pair_wire::PAIR_TYPE_TEXT, ReplyGbk(command, utf8, m_gbk));
}

bool CorvinaSessionLink::SendLong(std::int32_t connection, std::int32_t command, std::int32_t value)
{
    // Four zero bytes, then filled by WriteInt32 in the pair_wire layout.
    std::string payload(4, '\0');
    pair_wire::WriteInt32(payload.data(), value);
    return m_link.SendToConnection(connection, command, pair_wire::PAIR_TYPE_LONG, payload);
}

bool CorvinaSessionLink::SendWire(std::int32_t connection, std::string_view messages)
{
    return m_link.SendWireToConnection(connection, messages);
}

std::size_t CorvinaSessionLink::Unsent(std::int32_t connection) const
{
    return m_link.UnsentOnConnection(connection);
}
