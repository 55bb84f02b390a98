#pragma once
// The link's wire format spoken over a blocking socket, for tests and benches that
// play a raw peer: whole writes, exact reads, and one message (12-byte header,
// then the payload) at a time. Any thread, one socket each; failures are false /
// nullopt (the connection broke or a receive timeout passed).

#include "message_link/PairMessage.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace link_testing {

inline bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

inline bool ReadExact(int fd, char* into, std::size_t size)
{
    while (size > 0) {
        ssize_t got = ::recv(fd, into, size, 0);
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// One message in one send: its header (with length, or the payload's size when
// length is negative) and the payload.
inline bool SendMessage(int fd, int command, int type, const std::string& payload, int length = -1)
{
    std::string bytes(pair_wire::kHeaderSize, '\0');
    pair_wire::WriteHeader(bytes.data(), {command, length < 0 ? static_cast<int>(payload.size()) : length, type});
    bytes += payload;
    return SendAll(fd, bytes.data(), bytes.size());
}

// Reads one message; its payload (and its header into *header when given).
inline std::optional<std::string> ReadMessage(int fd, pair_wire::PairMessageHeader* header = nullptr)
{
    char head[pair_wire::kHeaderSize];
    if (!ReadExact(fd, head, sizeof head))
        return std::nullopt;
    const pair_wire::PairMessageHeader h = pair_wire::ReadHeader(head);
    std::string payload(static_cast<std::size_t>(h.length), '\0');
    if (!ReadExact(fd, payload.data(), payload.size()))
        return std::nullopt;
    if (header)
        *header = h;
    return payload;
}

}  // namespace link_testing
