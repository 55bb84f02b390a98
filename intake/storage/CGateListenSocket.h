#pragma once
// The listening socket of one plain TCP gate of the storage control: listens on
// every local address at its port (backlog 20) and gives each connection to a
// new CGateReceiveSocket with the gate's title and flags. Failure to listen is
// shown to the user and answered false. Owner (UI) thread only; listeners live
// in one list of the library.

#include "intake/storage/GateNotify.h"
#include "platform/net/AsyncSocket.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CGateListenSocket : public platform::AsyncSocket {
public:
    static constexpr std::uint32_t kListening = 0x8000;

    CGateListenSocket(IGateOwner* owner, std::string title, std::string address, long port,
                      std::uint32_t gateFlags);

    // Listens; false (after the message box) when the socket cannot be made or listen.
    bool Start();

    IGateOwner* Owner() const { return m_owner; }
    const std::string& Title() const { return m_title; }
    long Port() const { return m_port; }
    std::uint32_t State() const { return m_state; }

    static std::list<std::unique_ptr<CGateListenSocket>>& Listeners();

protected:
    void OnAccept(int error) override;

private:
    IGateOwner* m_owner;
    std::string m_title;  // GBK
    std::string m_address;
    long m_port;
    std::uint32_t m_gateFlags;
    std::uint32_t m_state = 0;
};
