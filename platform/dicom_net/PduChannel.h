#pragma once
// The byte stream of one DICOM association: the connected socket and an input
// buffer. Whole protocol data units are read into the buffer *before* CTN is
// called, without the CTN lock, so CTN (which reads through this channel) finds
// what it needs and the lock is never held while a peer is awaited. Owned by one
// association; used by one thread at a time. Failures come back as a ReadResult.

#include "platform/dicom_net/DicomListener.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class PduChannel {
public:
    enum class ReadResult {
        Ready,    // what was asked for is in the buffer
        Closed,   // the peer closed the connection
        Idle,     // nothing arrived within the idle bound
        Stopped,  // the stop flag was raised while waiting
        Failed,   // a socket error, a malformed unit or one longer than 16 MB
    };

    // `stop` may be null. `idleBound` limits every wait for the peer.
    PduChannel(UniqueFd socket, const std::atomic<bool>* stop, std::chrono::milliseconds idleBound);
    PduChannel(const PduChannel&) = delete;
    PduChannel& operator=(const PduChannel&) = delete;

    // Reads one whole unit (header and body) into the buffer.
    ReadResult FillUnit();
    // Reads units until a message part is complete: a data unit holding the last
    // fragment of a command (`command` true) or of a data set, or any unit that is
    // not a data unit (release, abort). Stops pre-reading (Ready) once `cap` bytes
    // are buffered: CTN then reads the rest straight from the socket.
    ReadResult FillMessage(bool command, std::size_t cap);

    // Reads the units of a message part (as FillMessage finds its end) one at a
    // time and hands the payload of each of its value items to `sink` instead of
    // keeping them; a unit that is not a data unit stays buffered for CTN. A sink
    // answering false ends the read with Failed (the rest of the part unread).
    using PayloadSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    ReadResult StreamMessage(bool command, const PayloadSink& sink);
    ReadResult DiscardMessage(bool command) { return StreamMessage(command, {}); }

    std::size_t Buffered() const { return m_buffer.size() - m_offset; }
    int Socket() const { return m_socket.Get(); }

    // The stream operations CTN calls through its proxy (under the CTN lock).
    // Read serves the buffer first and reads the socket only when it is empty.
    int Read(void* buffer, int size);
    int Write(const void* buffer, int size);
    int Poll(int timeoutSeconds);
    int CloseFromCtn();

private:
    ReadResult WaitReadable();
    ReadResult ReadExactly(std::size_t size);  // appends to the buffer
    void Compact();

    UniqueFd m_socket;
    const std::atomic<bool>* m_stop;
    std::chrono::milliseconds m_idleBound;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_scanned = 0;  // buffer position up to which units were inspected
};

}  // namespace platform
