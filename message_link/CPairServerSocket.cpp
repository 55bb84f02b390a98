/*
 * Names an accepted connection from the hello its client sends and passes each finished message to
 * the owner, with the hello reported separately; on the peer's close it tells the owner, then
 * removes itself from the registry.
 */
#include "message_link/CPairServerSocket.h"

#include "message_link/PairRegistry.h"

#include <cstring>

using namespace pair_wire;

CPairServerSocket::CPairServerSocket(IPairOwner* owner, std::string serverTitle)
    : CPairConnection(owner, Kind::Accepted), m_serverTitle(std::move(serverTitle))
{
}

void CPairServerSocket::ApplyHello(const std::string& text)
{
    // One counter for every connection in the process, so any later hello gets a larger serial
    // than all before it.
    static std::uint64_t serial = 0;
    m_helloSerial = ++serial;
    std::size_t separator = text.find("::");
    if (separator != std::string::npos && separator > 0) {
        m_remoteTitle = text.substr(0, separator);
        m_remoteHost = text.substr(separator + 2);
    } else {
        m_remoteTitle = text;
    }
}

void CPairServerSocket::Deliver(const MessageRecord& record)
{
    const PairMessageHeader header = record.Header();
    // A hello with an empty payload is passed on as an ordinary message and names nothing.
    if (header.command == CMD_HELLO && header.length > 0) {
        // The text ends at its first NUL, as every text held in a record does.
        ApplyHello(std::string(record.Payload(), ::strnlen(record.Payload(), static_cast<std::size_t>(header.length))));
        Owner()->OnPairNotify(PairNotify::ServerHello, *this, &record);
        return;
    }
    Owner()->OnPairNotify(PairNotify::ServerMessage, *this, &record);
}

void CPairServerSocket::OnClose(int)
{
    // Copied before the notify because the owner may destroy this socket inside it; Destroy runs
    // only while the token has not expired.
    std::weak_ptr<void> alive = AliveToken();
    Owner()->OnPairNotify(PairNotify::ServerClosed, *this, nullptr);
    if (!alive.expired())
        PairRegistry::Instance().Destroy(this);
}
