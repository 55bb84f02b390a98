#include "message_link/CPairListenSocket.h"

#include "message_link/PairRegistry.h"
#include "platform/core/Log.h"

#include <cerrno>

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
    platform::Status status = Listen(static_cast<std::uint16_t>(m_port), kBacklog, m_scope);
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
    // Every connection waiting now is taken, not one per readiness event: a
    // department's workstations reconnecting together must not wait behind each
    // other. The loop ends when accept fails: nothing is left, the process is short
    // of descriptors (the socket then pauses accepting), or one connection went
    // away before its accept (any others bring the next readiness event).
    for (;;) {
        auto connection = std::make_unique<CPairServerSocket>(m_owner, m_title);
        if (!Accept(*connection)) {
            // A shortage of descriptors or memory is logged once per back-off pause
            // by the socket; a connection that went away before its accept is no news.
            const int reason = LastError();
            if (reason != EAGAIN && reason != EWOULDBLOCK)
                LOG_DEBUG("link server '" << m_title << "': accept failed (" << reason << ")");
            return;
        }
        PairRegistry::Instance().AddAccepted(std::move(connection));
    }
}
