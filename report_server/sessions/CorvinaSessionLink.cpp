#include "report_server/sessions/CorvinaSessionLink.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/PairMessage.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

std::int32_t CorvinaSessionLink::EventConnection() const
{
    return m_link.EventConnection();
}

bool CorvinaSessionLink::SendText(std::int32_t connection, std::int32_t command, const std::string& utf8)
{
    if (platform::Status status = platform::Utf8ToGbk(utf8, m_gbk); !status) {
        LOG_WARNING("reply " << command << ": " << status.text() << "; sent with '?' in its place");
        m_gbk = platform::Utf8ToGbkReplacing(utf8);
    }
    return m_link.SendToConnection(connection, command, pair_wire::PAIR_TYPE_TEXT, m_gbk);
}

bool CorvinaSessionLink::SendLong(std::int32_t connection, std::int32_t command, std::int32_t value)
{
    std::string payload(4, '\0');
    pair_wire::WriteInt32(payload.data(), value);
    return m_link.SendToConnection(connection, command, pair_wire::PAIR_TYPE_LONG, payload);
}
