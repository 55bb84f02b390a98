#pragma once
// The byte stream of one DICOM association: the connected socket, an input and an
// output buffer. Whole protocol data units are read into the input buffer *before*
// CTN is called, without the CTN lock; CTN (which reads and writes through this
// channel) only ever takes bytes from that buffer and puts its answers into the
// output buffer, which the owner flushes after releasing the lock. So the lock is
// never held while a peer is awaited, and a closed or failed connection ends with
// an error for CTN instead of another read. Owned by one association; used by one
// thread at a time. Failures come back as a ReadResult.

#include "platform/core/UniqueFd.h"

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
        Failed,   // a socket error, a malformed unit, one longer than the largest
                  // allowed, or a message part longer than its cap
        Interrupted,  // a unit that is not data (release, abort) came before the
                      // message part was complete; it stays buffered for CTN
    };

    // `stop` may be null. `idleBound` limits every wait for the peer.
    PduChannel(UniqueFd socket, const std::atomic<bool>* stop, std::chrono::milliseconds idleBound);
    PduChannel(const PduChannel&) = delete;
    PduChannel& operator=(const PduChannel&) = delete;

    // Units longer than `size` (the largest this end announced) are refused
    // (Failed) before they are read. Default: 16 MB.
    void SetLargestUnit(std::uint32_t size) { m_largestUnit = size; }

    // Reads one whole unit (header and body) into the buffer.
    ReadResult FillUnit();
    // Reads units until a message part is complete: a data unit holding the last
    // fragment of a command (`command` true) or of a data set, or any unit that is
    // not a data unit (release, abort: Ready, left for CTN). A unit holding the end
    // of a command and the start of its data set is split in two there, so CTN
    // takes only the command. A part longer than `cap` bytes is refused (Failed).
    ReadResult FillMessage(bool command, std::size_t cap);

    // Reads the units of a message part (as FillMessage finds its end) one at a
    // time and hands the payload of each of its value items to `sink` instead of
    // keeping them; a unit that is not a data unit stays buffered for CTN. A sink
    // answering false ends the read with Failed (the rest of the part unread).
    // A unit that is not data before the part's end gives Interrupted. Value items
    // after the part's last fragment and bytes past the part that have already
    // arrived stay buffered for FillMessage and CTN.
    using PayloadSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    ReadResult StreamMessage(bool command, const PayloadSink& sink);
    ReadResult DiscardMessage(bool command) { return StreamMessage(command, {}); }

    // Waits up to `bound` (and at most the idle bound) for the peer to close the
    // connection, dropping whatever it still sends: the end of a released
    // association. Closed when the peer closed, else Idle, Stopped or Failed.
    ReadResult WaitForPeerClose(std::chrono::milliseconds bound);

    // Sends what CTN wrote (and `Send` queued), waiting for the peer to take it
    // up to the idle bound, without any lock. False when the connection failed,
    // the stop flag was raised or the peer took nothing for that long.
    bool Flush();
    // Queues bytes written by this end itself (not CTN) and flushes them.
    bool Send(const void* buffer, std::size_t size);

    // The message part FillMessage just completed, put together from its
    // fragments: the payloads of the `command` (or data set) value items of the
    // data units buffered for CTN, up to the first unit that is not a data unit.
    std::vector<std::uint8_t> BufferedPart(bool command) const;

    std::size_t Buffered() const { return m_buffer.size() - m_offset; }
    // Copies the first `size` buffered bytes (at most Buffered()) without taking them.
    void Peek(void* out, std::size_t size) const;
    std::size_t Unsent() const { return m_out.size(); }
    int Socket() const { return m_socket.Get(); }

    // The stream operations CTN calls through its proxy (under the CTN lock).
    // None of them waits for the peer. Read serves only the input buffer: with
    // nothing buffered it fails (-1), and so does every read after it. Write
    // sends what the socket takes at once and queues the rest for Flush. Poll
    // reports whether bytes are buffered.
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
    std::uint32_t m_largestUnit = 16u << 20;
    std::vector<std::uint8_t> m_out;  // written, not yet taken by the socket
    bool m_failed = false;            // CTN met the end of what was read ahead, or
                                      // the connection failed: no more reads
};

}  // namespace platform
