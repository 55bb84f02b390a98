/*
 * Opens a non-blocking IPv4 socket listening on every local address and hands out accepted
 * connections after a poll bounded by the caller. Open closes any earlier socket first and stores
 * the new one only after bind and listen succeed, so a failed Open leaves the listener closed.
 * Accept and WaitPending return empty or false while it is closed.
 */
#include "platform/dicom_net/DicomListener.h"

#include "platform/core/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

Status DicomListener::Open(std::uint16_t port)
{
    Close();
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.IsOpen())
        return Status::Error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Status::Error("bind port " + std::to_string(port) + ": " + std::strerror(errno));
    if (::listen(s.Get(), 64) != 0)
        return Status::Error(std::string("listen: ") + std::strerror(errno));
    // For port 0 this reads back the port the system chose.
    socklen_t length = sizeof address;
    ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Non-blocking, so a peer that gives up between poll and accept cannot block us.
    ::fcntl(s.Get(), F_SETFL, ::fcntl(s.Get(), F_GETFL) | O_NONBLOCK);
    m_socket = std::move(s);
    return Status::Ok();
}

bool DicomListener::WaitPending(std::chrono::milliseconds bound)
{
    if (!m_socket.IsOpen())
        return false;
    pollfd p{m_socket.Get(), POLLIN, 0};
    // A timeout (0) and a poll error (-1) both give false.
    return ::poll(&p, 1, static_cast<int>(bound.count())) > 0;
}

std::optional<UniqueFd> DicomListener::Accept(std::chrono::milliseconds bound)
{
    if (!m_socket.IsOpen())
        return std::nullopt;
    pollfd p{m_socket.Get(), POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(bound.count()));
    if (n <= 0)
        return std::nullopt;
    UniqueFd fd(::accept4(m_socket.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.IsOpen()) {
        // These mean no connection was left to take, for example when the peer gave up after poll;
        // they are not logged.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
            LOG_WARNING("accept on port " << m_port << ": " << std::strerror(errno));
        return std::nullopt;
    }
    int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace platform
