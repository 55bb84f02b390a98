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
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// Bytes of the input buffer are left uninitialised when it grows: every byte is
// received before it is read, and zeroing a unit's worth per unit costs more
// than receiving it.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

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
    // With a sink, bytes past the part that have already arrived may be read
    // and stay buffered for FillMessage and CTN.
    using PayloadSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    ReadResult StreamMessage(bool command, const PayloadSink& sink);
    ReadResult DiscardMessage(bool command) { return StreamMessage(command, {}); }

    // Waits up to `bound` (and at most the idle bound) for the peer to close the
    // connection, dropping whatever it still sends: the end of a released
    // association. Closed when the peer closed, else Idle, Stopped or Failed.
    ReadResult WaitForPeerClose(std::chrono::milliseconds bound);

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
    ReadResult WaitReadableUntil(std::chrono::steady_clock::time_point deadline);
    // Appends `size` bytes to the buffer, and up to `ahead` more that are already
    // there to be read.
    ReadResult ReadExactly(std::size_t size, std::size_t ahead = 0);
    void Compact();

    UniqueFd m_socket;
    const std::atomic<bool>* m_stop;
    std::chrono::milliseconds m_idleBound;
    std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_scanned = 0;  // buffer position up to which units were inspected
};

}  // namespace platform
