#pragma once
// A listening socket of one server title: every incoming connection becomes a
// CPairServerSocket with the same owner and server title, kept in the registry.
// Owned by the registry; control thread only. Start() reports a failed socket or
// listen as a Status; the caller decides what the user sees.

#include "platform/net/AsyncSocket.h"

#include <sys/socket.h>

#include <cstdint>
#include <string>

class IPairOwner;

class CPairListenSocket : public platform::AsyncSocket {
public:
    enum class Failure { None, Create, Listen };

    CPairListenSocket(IPairOwner* owner, std::string title, std::int32_t port,
                      ListenScope scope = ListenScope::AllInterfaces);

    // Connections the system queues before they are accepted: its largest
    // (net.core.somaxconn bounds it). A department's workstations reconnect together
    // after a server restart; with a queue of a few, the rest of such a burst is
    // dropped and retried by the clients for a minute or more, or reset.
    static constexpr int kBacklog = SOMAXCONN;

    // Binds the port (on every interface, or on loopback only as constructed) and
    // listens with a backlog of kBacklog.
    Failure Start();

    IPairOwner* Owner() const { return m_owner; }
    const std::string& Title() const { return m_title; }  // GBK bytes
    std::int32_t Port() const { return m_port; }
    bool IsListening() const { return m_listening; }

protected:
    void OnAccept(int error) override;

private:
    IPairOwner* m_owner;
    std::string m_title;
    std::int32_t m_port;
    ListenScope m_scope;
    bool m_listening = false;
};
