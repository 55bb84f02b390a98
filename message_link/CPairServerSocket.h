#pragma once
// One connection accepted by a listener: named by the hello its client sends
// first (remote title and host), then hands every finished message to its owner.
// Owned by the registry; control thread only; destroyed when the peer closes.

#include "message_link/CPairConnection.h"

#include <cstdint>
#include <string>

class CPairServerSocket : public CPairConnection {
public:
    CPairServerSocket(IPairOwner* owner, std::string serverTitle);

    const std::string& ServerTitle() const { return m_serverTitle; }  // GBK bytes
    const std::string& RemoteTitle() const { return m_remoteTitle; }
    const std::string& RemoteHost() const { return m_remoteHost; }
    // Increases with every hello in the process: the most recently named of several
    // connections with one remote title is the live one.
    std::uint64_t HelloSerial() const { return m_helloSerial; }

    // Applies a hello's text: "title::host" names both; a text without the
    // separator, or beginning with it, names only the title (the whole text).
    void ApplyHello(const std::string& text);

protected:
    void Deliver(const pair_wire::MessageRecord& record) override;
    void OnClose(int error) override;

private:
    std::string m_serverTitle;
    std::string m_remoteTitle;
    std::string m_remoteHost;
    std::uint64_t m_helloSerial = 0;
};
