#pragma once
// A listening TCP socket for DICOM associations, with bounded waits so the owner
// can check its stop flag between them. Owns the listening descriptor; one thread
// uses it at a time. Failures (bind, listen) are a Status; a wait that times out is
// no error.

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

class DicomListener {
public:
    DicomListener() = default;
    DicomListener(const DicomListener&) = delete;
    DicomListener& operator=(const DicomListener&) = delete;

    // Listens on `port` of every local address (port 0: a free port the system
    // picks). Fails when the port is taken or the socket cannot be made.
    Status Open(std::uint16_t port);
    void Close() { m_socket.Reset(); }
    bool IsOpen() const { return m_socket.IsOpen(); }
    // The port listened on (the chosen one after Open(0)).
    std::uint16_t Port() const { return m_port; }

    // Waits up to `bound` for a connection; the accepted socket has TCP_NODELAY
    // set. Empty when none arrived in time (or accept failed; that is logged).
    std::optional<UniqueFd> Accept(std::chrono::milliseconds bound);
    // Waits up to `bound` until a connection is pending, without accepting it (so
    // the peer keeps waiting in the network until the owner is ready to serve it).
    bool WaitPending(std::chrono::milliseconds bound);

private:
    UniqueFd m_socket;
    std::uint16_t m_port = 0;
};

}  // namespace platform
