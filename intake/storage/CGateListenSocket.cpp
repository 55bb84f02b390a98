/*
 * Starts the listener of one plain TCP gate and turns each accepted connection into a receiver
 * socket. Start listens with a backlog of 20. On failure it logs, shows one of two messages,
 * chosen by whether listening itself failed, and returns false; on success it sets the listening
 * bit in the state. OnAccept builds a receiver carrying the gate's owner, title and flags, and
 * adds it to the receivers' list only after Accept succeeds.
 */
#include "intake/storage/CGateListenSocket.h"

#include "intake/storage/CGateReceiveSocket.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"

#include <QtCore/QString>

namespace {
constexpr int kBacklog = 20;
}

CGateListenSocket::CGateListenSocket(IGateOwner* owner, std::string title, std::string address,
                                     long port, std::uint32_t gateFlags)
    : m_owner(owner),
      m_title(std::move(title)),
      m_address(std::move(address)),
      m_port(port),
      m_gateFlags(gateFlags)
{
}

std::list<std::unique_ptr<CGateListenSocket>>& CGateListenSocket::Listeners()
{
    static std::list<std::unique_ptr<CGateListenSocket>> listeners;
    return listeners;
}

bool CGateListenSocket::Start()
{
    platform::Status status = Listen(static_cast<std::uint16_t>(m_port), kBacklog);
    if (!status.ok()) {
        LOG_WARNING("plain TCP gate \"" << m_title << "\" on port " << m_port << ": " << status.text());
        const bool listenFailed = status.code() == platform::StatusCode::SocketListen;
        platform::ShowMessage(listenFailed ? QStringLiteral("监听TCP/IP失败！")
                                           : QStringLiteral("创建TCP/IP对象失败！"));
        return false;
    }
    m_state |= kListening;
    return true;
}

void CGateListenSocket::OnAccept(int)
{
    auto receiver = std::make_unique<CGateReceiveSocket>(m_owner, m_title, m_gateFlags);
    // When Accept fails, the unique_ptr deletes the unused receiver on return.
    if (!Accept(*receiver))
        return;
    // Until the receiver answers, a connection it drops (its process killed
    // mid-file included) is reset, which the sender counts as failed, never as sent.
    receiver->SetResetOnClose(true);
    CGateReceiveSocket::Add(std::move(receiver));
}
