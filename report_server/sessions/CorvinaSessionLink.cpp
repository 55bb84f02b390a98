#include "report_server/sessions/CorvinaSessionLink.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/PairRegistry.h"
#include "platform/text/GbkCodec.h"

bool CorvinaSessionLink::SendText(const std::string& remoteTitle, std::int32_t command, const std::string& utf8)
{
    return m_link.SaveCommand(QString::fromStdString(remoteTitle), command, QString::fromStdString(utf8));
}

bool CorvinaSessionLink::SendLong(const std::string& remoteTitle, std::int32_t command, std::int32_t value)
{
    return m_link.SaveDataForLong(QString::fromStdString(remoteTitle), command, value);
}

std::optional<std::int32_t> CorvinaSessionLink::LiveConnection(const std::string& remoteTitle) const
{
    std::optional<std::string> gbk = platform::Utf8ToGbk(remoteTitle);
    if (!gbk)
        return std::nullopt;
    if (CPairServerSocket* socket = PairRegistry::Instance().FindAccepted(*gbk))
        return socket->Handle();
    return std::nullopt;
}
