#pragma once
// Loopback ports for tests and benches that talk to another process: a port the
// system has just handed out, and blocking connects to 127.0.0.1. Plain POSIX;
// any thread. Failures are -1 / false.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support {

// A loopback TCP port the system has just handed out and released (another
// process may take it before it is used).
inline int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A blocking socket connected to 127.0.0.1:port (TCP_NODELAY when noDelay), the
// connect tried `attempts` times 10 ms apart; the descriptor, or -1.
inline int ConnectLoopback(int port, bool noDelay = false, int attempts = 1)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (noDelay) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            ::usleep(10000);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// True when something accepts connections on 127.0.0.1:port now.
inline bool AcceptsConnections(int port)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

}  // namespace test_support
