#include "platform/dicom_net/PduChannel.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint8_t kDataUnit = 0x04;  // P-DATA-TF
constexpr std::chrono::milliseconds kSlice{100};  // stop-flag check interval
// Bytes read beyond a unit of a streamed data set when the socket has them:
// the header of the next unit, which then costs no receive of its own.
constexpr std::size_t kReadAhead = 6;

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

}  // namespace

PduChannel::PduChannel(UniqueFd socket, const std::atomic<bool>* stop,
                       std::chrono::milliseconds idleBound)
    : m_socket(std::move(socket)), m_stop(stop), m_idleBound(idleBound)
{
}

PduChannel::ReadResult PduChannel::WaitReadable()
{
    return WaitReadableUntil(std::chrono::steady_clock::now() + m_idleBound);
}

PduChannel::ReadResult PduChannel::WaitReadableUntil(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (m_stop && m_stop->load())
            return ReadResult::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ReadResult::Idle;
        pollfd p{m_socket.Get(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        if (n > 0)
            return ReadResult::Ready;
        if (n < 0 && errno != EINTR)
            return ReadResult::Failed;
    }
}

PduChannel::ReadResult PduChannel::ReadExactly(std::size_t size, std::size_t ahead)
{
    std::size_t start = m_buffer.size();
    const std::size_t room = size + ahead;
    m_buffer.resize(start + room);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(m_socket.Get(), m_buffer.data() + start + got, room - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            m_buffer.resize(start + got);
            return ReadResult::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_buffer.resize(start + got);
            return ReadResult::Failed;
        }
        ReadResult r = WaitReadable();
        if (r != ReadResult::Ready) {
            m_buffer.resize(start + got);
            return r;
        }
    }
    m_buffer.resize(start + got);
    return ReadResult::Ready;
}

void PduChannel::Compact()
{
    if (m_offset == 0)
        return;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
    m_scanned -= std::min(m_scanned, m_offset);
    m_offset = 0;
}

PduChannel::ReadResult PduChannel::FillUnit()
{
    Compact();
    std::size_t unitStart = m_buffer.size();
    ReadResult r = ReadExactly(6);
    if (r != ReadResult::Ready)
        return r;
    std::uint32_t length = BigEndian32(m_buffer.data() + unitStart + 2);
    if (length > m_largestUnit)
        return ReadResult::Failed;
    return ReadExactly(length);
}

PduChannel::ReadResult PduChannel::FillMessage(bool command, std::size_t cap)
{
    Compact();
    // Units already buffered (CTN may have left some) are inspected first, from
    // the start: a unit seen by an earlier call belongs to this message now.
    m_scanned = 0;
    for (;;) {
        while (m_scanned + 6 <= m_buffer.size()) {
            const std::uint8_t* unit = m_buffer.data() + m_scanned;
            std::uint32_t length = BigEndian32(unit + 2);
            if (length > m_largestUnit)
                return ReadResult::Failed;
            if (m_scanned + 6 + length > m_buffer.size())
                break;  // incomplete unit: read its rest below
            std::size_t unitEnd = m_scanned + 6 + length;
            if (unit[0] != kDataUnit) {
                // Release or abort: the answer to a wait for the next command, but
                // the end of a message part that had begun.
                const bool begun = m_scanned > m_offset || !command;
                m_scanned = unitEnd;
                return begun ? ReadResult::Interrupted : ReadResult::Ready;
            }
            // Value items of a data unit: length (4), context id, control header, data.
            std::size_t item = m_scanned + 6;
            std::size_t completeAt = 0;  // end of the item that completes the part
            while (item + 6 <= unitEnd) {
                std::uint32_t itemLength = BigEndian32(m_buffer.data() + item);
                if (itemLength < 2 || itemLength > unitEnd - item - 4)
                    return ReadResult::Failed;  // malformed item
                std::uint8_t control = m_buffer[item + 5];
                bool isCommand = (control & 0x01) != 0;
                bool isLast = (control & 0x02) != 0;
                item += 4 + itemLength;
                if (isLast && isCommand == command) {
                    completeAt = item;
                    break;
                }
            }
            if (completeAt != 0 && completeAt < unitEnd) {
                // The unit goes on with the next part (a command's data set in
                // the same unit): split it so CTN takes only this part.
                const std::uint32_t rest = static_cast<std::uint32_t>(unitEnd - completeAt);
                const std::uint8_t header[6] = {kDataUnit, 0, std::uint8_t(rest >> 24),
                                                std::uint8_t(rest >> 16), std::uint8_t(rest >> 8),
                                                std::uint8_t(rest)};
                const std::uint32_t first = static_cast<std::uint32_t>(completeAt - m_scanned - 6);
                std::uint8_t* p = m_buffer.data() + m_scanned + 2;
                p[0] = std::uint8_t(first >> 24);
                p[1] = std::uint8_t(first >> 16);
                p[2] = std::uint8_t(first >> 8);
                p[3] = std::uint8_t(first);
                m_buffer.insert(m_buffer.begin() + static_cast<std::ptrdiff_t>(completeAt), header,
                                header + 6);
                m_scanned = completeAt;
                return ReadResult::Ready;
            }
            m_scanned = unitEnd;
            if (completeAt != 0)
                return ReadResult::Ready;
            if (m_scanned - m_offset > cap)
                return ReadResult::Failed;  // far longer than any such part
        }
        // Read the rest of a partial unit, or the next unit.
        if (m_scanned + 6 <= m_buffer.size()) {
            std::uint32_t length = BigEndian32(m_buffer.data() + m_scanned + 2);
            if (length > m_largestUnit)
                return ReadResult::Failed;
            ReadResult r = ReadExactly(m_scanned + 6 + length - m_buffer.size());
            if (r != ReadResult::Ready)
                return r;
        } else {
            ReadResult r = ReadExactly(m_scanned + 6 - m_buffer.size());
            if (r != ReadResult::Ready)
                return r;
        }
    }
}

PduChannel::ReadResult PduChannel::StreamMessage(bool command, const PayloadSink& sink)
{
    // A data set handed to a sink arrives in many units: the next unit's header,
    // when the socket already holds it, is read along with a unit (and stays
    // buffered for the next round, or for the next message), so a unit costs
    // about one receive instead of two.
    const std::size_t ahead = sink ? kReadAhead : 0;
    for (;;) {
        Compact();
        m_scanned = 0;
        if (m_buffer.size() < 6) {
            ReadResult r = ReadExactly(6 - m_buffer.size(), ahead);
            if (r != ReadResult::Ready)
                return r;
        }
        std::uint32_t length = BigEndian32(m_buffer.data() + 2);
        if (length > m_largestUnit)
            return ReadResult::Failed;
        if (m_buffer.size() < 6 + length) {
            ReadResult r = ReadExactly(6 + length - m_buffer.size(), ahead);
            if (r != ReadResult::Ready)
                return r;
        }
        if (m_buffer[0] != kDataUnit)
            return ReadResult::Interrupted;  // release or abort: left whole for CTN
        bool complete = false;
        std::size_t item = 6;
        while (!complete && item + 6 <= 6 + length) {
            std::uint32_t itemLength = BigEndian32(m_buffer.data() + item);
            if (itemLength < 2 || item + 4 + itemLength > 6 + length)
                return ReadResult::Failed;  // malformed item
            std::uint8_t control = m_buffer[item + 5];
            bool ofKind = ((control & 0x01) != 0) == command;
            if (ofKind && sink && !sink(m_buffer.data() + item + 6, itemLength - 2))
                return ReadResult::Failed;
            if ((control & 0x02) != 0 && ofKind)
                complete = true;
            item += 4 + itemLength;
        }
        if (complete && item < 6 + length) {
            // Items of the next message follow in the same unit: they stay, under
            // a unit header written over the end of the item just handed on.
            const std::uint32_t rest = static_cast<std::uint32_t>(6 + length - item);
            std::uint8_t* header = m_buffer.data() + item - 6;
            header[0] = kDataUnit;
            header[1] = 0;
            header[2] = std::uint8_t(rest >> 24);
            header[3] = std::uint8_t(rest >> 16);
            header[4] = std::uint8_t(rest >> 8);
            header[5] = std::uint8_t(rest);
            m_offset = item - 6;
        } else {
            m_offset = 6 + length;  // drop the unit
        }
        if (complete) {
            Compact();
            return ReadResult::Ready;
        }
    }
}

PduChannel::ReadResult PduChannel::WaitForPeerClose(std::chrono::milliseconds bound)
{
    m_buffer.clear();
    m_offset = 0;
    m_scanned = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::min(bound, m_idleBound);
    std::uint8_t sink[512];
    for (;;) {
        const ReadResult readable = WaitReadableUntil(deadline);
        if (readable != ReadResult::Ready)
            return readable;
        ssize_t got = ::recv(m_socket.Get(), sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0)
            return ReadResult::Closed;
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNRESET ? ReadResult::Closed : ReadResult::Failed;
    }
}

std::vector<std::uint8_t> PduChannel::BufferedPart(bool command) const
{
    // FillMessage has checked every unit and item up to m_scanned.
    std::vector<std::uint8_t> part;
    std::size_t at = m_offset;
    while (at + 6 <= m_scanned && m_buffer[at] == kDataUnit) {
        const std::size_t unitEnd = at + 6 + BigEndian32(m_buffer.data() + at + 2);
        for (std::size_t item = at + 6; item + 6 <= unitEnd;) {
            const std::uint32_t itemLength = BigEndian32(m_buffer.data() + item);
            const bool isCommand = (m_buffer[item + 5] & 0x01) != 0;
            if (isCommand == command)
                part.insert(part.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(item + 6),
                            m_buffer.begin() + static_cast<std::ptrdiff_t>(item + 4 + itemLength));
            item += 4 + itemLength;
        }
        at = unitEnd;
    }
    return part;
}

void PduChannel::Peek(void* out, std::size_t size) const
{
    if (size > 0 && Buffered() > 0)
        std::memcpy(out, m_buffer.data() + m_offset, std::min(size, Buffered()));
}

int PduChannel::Read(void* buffer, int size)
{
    if (size <= 0)
        return 0;
    if (m_failed || Buffered() == 0) {
        // CTN wants more than was read ahead for it (a broken message, or its
        // own abort path): it gets an error, never a wait for the peer under
        // its lock, and no read of a connection that may have ended.
        m_failed = true;
        return -1;
    }
    std::size_t n = std::min<std::size_t>(Buffered(), static_cast<std::size_t>(size));
    std::memcpy(buffer, m_buffer.data() + m_offset, n);
    m_offset += n;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
        m_scanned = 0;
    }
    return static_cast<int>(n);
}

int PduChannel::Write(const void* buffer, int size)
{
    if (size < 0 || !m_socket.IsOpen())
        return -1;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t sent = 0;
    while (m_out.empty() && sent < static_cast<std::size_t>(size)) {
        ssize_t n = ::send(m_socket.Get(), p + sent, static_cast<std::size_t>(size) - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;  // the rest waits for Flush
        return -1;
    }
    m_out.insert(m_out.end(), p + sent, p + size);
    return size;
}

bool PduChannel::Send(const void* buffer, std::size_t size)
{
    return Write(buffer, static_cast<int>(size)) == static_cast<int>(size) && Flush();
}

bool PduChannel::Flush()
{
    std::size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + m_idleBound;
    bool ok = true;
    while (sent < m_out.size()) {
        ssize_t n = ::send(m_socket.Get(), m_out.data() + sent, m_out.size() - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            deadline = std::chrono::steady_clock::now() + m_idleBound;  // the peer reads
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || (m_stop && m_stop->load())) {
                ok = false;
                break;
            }
            pollfd q{m_socket.Get(), POLLOUT, 0};
            ::poll(&q, 1, static_cast<int>(std::min(left, kSlice).count()));
            continue;
        }
        ok = false;
        break;
    }
    m_out.clear();
    if (!ok)
        m_failed = true;  // the connection is of no further use
    return ok;
}

int PduChannel::Poll(int)
{
    return Buffered() > 0 && !m_failed ? 1 : 0;
}

int PduChannel::CloseFromCtn()
{
    // The descriptor belongs to this channel; CTN dropping the association only
    // shuts the connection down.
    if (m_socket.IsOpen())
        ::shutdown(m_socket.Get(), SHUT_RDWR);
    return 0;
}

}  // namespace platform
