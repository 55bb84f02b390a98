#include "message_link/CPairListenSocket.h"

#include "message_link/PairRegistry.h"
#include "platform/core/Log.h"

CPairListenSocket::CPairListenSocket(IPairOwner* owner, std::string title, std::int32_t port,
                                     ListenScope scope)
    : m_owner(owner), m_title(std::move(title)), m_port(port), m_scope(scope)
{
}

CPairListenSocket::Failure CPairListenSocket::Start()
{
    if (m_port < 0 || m_port > 65535) {
        LOG_WARNING("link server port " << m_port << " out of range");
        return Failure::Create;
    }
    platform::Status status = Listen(static_cast<std::uint16_t>(m_port), 5, m_scope);
    if (!status.ok()) {
        LOG_WARNING("link server '" << m_title << "': " << status.text());
        // A port in use or a bind refused is the socket's creation failing; a
        // failure of listen() itself is reported as such.
        return status.code() == platform::StatusCode::SocketListen ? Failure::Listen : Failure::Create;
    }
    m_listening = true;
    return Failure::None;
}

void CPairListenSocket::OnAccept(int error)
{
    if (error != 0)
        return;
    auto connection = std::make_unique<CPairServerSocket>(m_owner, m_title);
    if (!Accept(*connection)) {
        // A shortage of descriptors or memory is logged once per back-off pause by
        // the socket; a connection that went away before its accept is no news.
        LOG_DEBUG("link server '" << m_title << "': accept failed (" << LastError() << ")");
        return;
    }
    PairRegistry::Instance().AddAccepted(std::move(connection));
}
