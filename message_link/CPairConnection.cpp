#include "message_link/CPairConnection.h"

#include "platform/core/Log.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace pair_wire;

namespace {

// Streams and discarded payloads pass through this buffer; large enough that a
// stream is limited by the socket rather than by the number of calls.
constexpr std::size_t kChunkSize = 64 * 1024;
// Socket reads per readable notification before other sockets get their turn.
constexpr int kMaxReadsPerEvent = 16;
// Time one connection's messages may take in one readable notification before
// other connections get their turn: a client that sends many requests at once
// holds the others up by at most this (plus one request's work). Bytes already
// read ahead, which the socket would not announce again, are parsed on a later
// turn of the loop.
constexpr qint64 kReceiveSliceMs = 20;

// Removes a stream target that must not stay behind: only a plain file (a target
// named by the host may be a device or a link to one).
void RemoveRegularFile(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(path.c_str());
}

std::int32_t NextHandle()
{
    static std::int32_t next = 0;
    if (++next <= 0)
        next = 1;
    return next;
}

}  // namespace

CPairConnection::CPairConnection(IPairOwner* owner, Kind kind)
    : m_owner(owner), m_kind(kind), m_handle(NextHandle()), m_chunk(new char[kChunkSize]),
      m_ahead(new char[kChunkSize])
{
}

CPairConnection::~CPairConnection()
{
    // An accepted connection deletes the file of a stream it did not finish; a link
    // leaves it on disk.
    DropReceiveFile(m_kind == Kind::Accepted);
    // Messages gathered for the end of the turn are handed over now, as they
    // would have been had each gone out when it was queued.
    if (HasUnsent() && IsConnected())
        PumpSendQueue();
    Close();
}

bool CPairConnection::Enqueue(std::int32_t command, std::int32_t type, std::string_view payload)
{
    char header[kHeaderSize];
    WriteHeader(header, {command, static_cast<std::int32_t>(payload.size()), type});
    return Queue({header, sizeof header}, payload, command);
}

bool CPairConnection::EnqueueWire(std::string_view messages)
{
    return Queue({}, messages, messages.size() >= kHeaderSize ? ReadInt32(messages.data()) : 0);
}

bool CPairConnection::Queue(std::string_view header, std::string_view body, std::int32_t what)
{
    if (m_overrun)
        return false;
    const std::size_t size = header.size() + body.size();
    if (m_sendBuffer.size() - m_sendPos + size > kMaxUnsentBytes) {
        // The socket may have room again since the last try; what it cannot take
        // counts against the bound.
        PumpSendQueue();
        const std::size_t unsent = m_sendBuffer.size() - m_sendPos;
        if (unsent + size > kMaxUnsentBytes) {
            CloseOverrun(unsent);
            return false;
        }
    }
    try {
        const std::size_t start = m_sendBuffer.size();
        m_sendBuffer.resize(start + size);
        if (!header.empty())
            std::memcpy(m_sendBuffer.data() + start, header.data(), header.size());
        if (!body.empty())
            std::memcpy(m_sendBuffer.data() + start + header.size(), body.data(), body.size());
    } catch (const std::bad_alloc&) {
        LOG_WARNING("link message " << what << " of " << body.size() << " bytes: out of memory");
        return false;
    }
    // A big backlog goes now, so a long stream is not held in memory; the rest of
    // the turn's messages follow it in the send at the end of the turn.
    if (m_sendBuffer.size() - m_sendPos >= kCoalesceBytes) {
        PumpSendQueue();
        return true;
    }
    if (m_flushRequested)
        return true;
    // Every message of a turn waits for the end of that turn and leaves with the
    // others in one send, so a request of several messages reaches the peer whole.
    // Without a loop to end the turn (or before a link is connected) the queue is
    // handed over at once; a link pumps what waits once it is connected.
    if (RequestOnSend()) {
        m_flushRequested = true;
        return true;
    }
    PumpSendQueue();
    return true;
}

void CPairConnection::CloseOverrun(std::size_t unsent)
{
    LOG_WARNING("link connection " << m_handle << " with " << PeerAddress() << ": " << unsent
                                   << " bytes unsent, more than " << kMaxUnsentBytes
                                   << " the peer may leave unread; closed");
    m_overrun = true;
    std::vector<char>().swap(m_sendBuffer);
    m_sendPos = 0;
    m_flushRequested = false;
    Close();
    // The owner hears of it as of a peer that closed: from the event loop, never
    // inside the call that queued, so a host in the middle of an answer goes on
    // safely (its further messages are refused) and the connection is cleaned up
    // on the usual path.
    std::weak_ptr<void> alive = AliveToken();
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            OnClose(ECONNABORTED);
    });
}

bool CPairConnection::FlushSendQueue()
{
    if (!HasUnsent())
        return true;
    const PumpResult result = PumpSendQueue();
    return result == PumpResult::Empty || result == PumpResult::WouldBlock;
}

CPairConnection::PumpResult CPairConnection::PumpSendQueue()
{
    if (!MayPump())
        return PumpResult::NotConnected;
    while (m_sendPos < m_sendBuffer.size()) {
        long took = Send(m_sendBuffer.data() + m_sendPos, m_sendBuffer.size() - m_sendPos);
        if (took <= 0) {
            // Sent bytes are dropped from the front once they are most of the buffer,
            // so a long backlog is moved a bounded number of times.
            if (m_sendPos >= kCoalesceBytes && m_sendPos * 2 >= m_sendBuffer.size()) {
                m_sendBuffer.erase(m_sendBuffer.begin(), m_sendBuffer.begin() + static_cast<std::ptrdiff_t>(m_sendPos));
                m_sendPos = 0;
            }
            // Would block: OnSend resumes. Failed: OnClose follows.
            return LastError() == EAGAIN || LastError() == EWOULDBLOCK ? PumpResult::WouldBlock : PumpResult::Failed;
        }
        m_sendPos += static_cast<std::size_t>(took);
    }
    m_sendBuffer.clear();
    m_sendPos = 0;
    // The buffer is kept for the next messages unless a backlog made it large.
    if (m_sendBuffer.capacity() > 4 * kCoalesceBytes)
        std::vector<char>().swap(m_sendBuffer);
    return PumpResult::Empty;
}

void CPairConnection::OnSend(int error)
{
    m_flushRequested = false;
    if (error == 0)
        PumpSendQueue();
}

bool CPairConnection::SetReceiveFile(const std::string& path)
{
    DropReceiveFile(false);
    struct stat info;
    bool existed = ::stat(path.c_str(), &info) == 0;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        int error = errno;
        if (!existed)
            RemoveRegularFile(path);
        LOG_WARNING("stream target '" << path << "': " << std::strerror(error));
        return false;
    }
    m_filePath = path;
    return true;
}

void CPairConnection::DropReceiveFile(bool deleteFile)
{
    if (!m_file)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    if (deleteFile)
        RemoveRegularFile(m_filePath);
    m_filePath.clear();
}

void CPairConnection::ResetReceive()
{
    m_count = 0;
    m_record.reset();
    m_streaming = false;
}

void CPairConnection::OnReceive(int)
{
    std::weak_ptr<void> alive = AliveToken();
    ReceiveMessages();
    // What the handlers queued on this connection answers what it sent: it goes
    // now, in one send, rather than at the end of the loop's turn, so the peer
    // waiting for it is not kept waiting for the loop's way back to its poll.
    // Messages queued later in the turn still gather for its end; a peer that
    // does not read holds them as before (would-block, then the writable notice).
    if (!alive.expired() && IsOpen() && HasUnsent())
        PumpSendQueue();
}

void CPairConnection::ReceiveMessages()
{
    std::weak_ptr<void> alive = AliveToken();
    m_refills = 0;
    m_socketEmpty = false;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        Pass result = ReceivePass();
        // A connection closed meanwhile (its peer left too much unread) reads no more.
        if (alive.expired() || result == Pass::Stop || !IsOpen())
            return;
        if (slice.elapsed() >= kReceiveSliceMs) {
            // The socket announces what it still holds; bytes read ahead wait for a
            // later turn.
            if (m_aheadPos < m_aheadEnd && !m_receivePosted) {
                m_receivePosted = true;
                QTimer::singleShot(0, [this, alive] {
                    if (alive.expired())
                        return;
                    m_receivePosted = false;
                    if (IsOpen() && m_aheadPos < m_aheadEnd)
                        OnReceive(0);
                });
            }
            return;
        }
    }
}

long CPairConnection::Pull(char* into, std::size_t want)
{
    if (m_aheadPos < m_aheadEnd) {
        std::size_t n = std::min(want, m_aheadEnd - m_aheadPos);
        std::memcpy(into, m_ahead.get() + m_aheadPos, n);
        m_aheadPos += n;
        return static_cast<long>(n);
    }
    if (m_refills >= kMaxReadsPerEvent || m_socketEmpty)
        return 0;  // the notifier reports what is still there
    ++m_refills;
    if (want >= kChunkSize) {
        long got = Receive(into, want);  // large pieces go straight to their place
        m_socketEmpty = got < static_cast<long>(want);
        return got;
    }
    long got = Receive(m_ahead.get(), kChunkSize);
    m_socketEmpty = got < static_cast<long>(kChunkSize);
    if (got <= 0)
        return got;
    m_aheadPos = 0;
    m_aheadEnd = static_cast<std::size_t>(got);
    return Pull(into, want);
}

CPairConnection::Pass CPairConnection::ReceivePass()
{
    if (m_skip > 0) {
        long got = Pull(m_chunk.get(), static_cast<std::size_t>(std::min<std::int64_t>(m_skip, kChunkSize)));
        if (got <= 0)
            return Pass::Stop;
        m_skip -= got;
        return Pass::Continue;
    }

    if (m_count < kHeaderSize) {
        // A new header while a stream file is still open: that stream was cut short.
        if (m_file && m_count == 0 && !m_streaming)
            DropReceiveFile(true);
        long got = Pull(m_header + m_count, static_cast<std::size_t>(kHeaderSize - m_count));
        if (got <= 0)
            return Pass::Stop;
        m_count += got;
        if (m_count == kHeaderSize)
            HeaderComplete();  // may destroy this connection; the caller checks
        return Pass::Continue;
    }

    const std::int64_t length = m_record->Length();
    const std::int64_t missing = length + kHeaderSize - m_count;
    if (m_streaming) {
        long got = Pull(m_chunk.get(), static_cast<std::size_t>(std::min<std::int64_t>(missing, kChunkSize)));
        if (got <= 0)
            return Pass::Stop;
        m_count += got;
        if (std::fwrite(m_chunk.get(), 1, static_cast<std::size_t>(got), m_file) != static_cast<std::size_t>(got)) {
            // The file cannot hold the stream: it is removed, never kept as if it
            // were whole, and the rest of the stream is read and dropped.
            LOG_ERROR("stream target '" << m_filePath << "': write failed (" << std::strerror(errno)
                                        << "); the file is removed");
            DropReceiveFile(true);
            m_skip = length + kHeaderSize - m_count;
            ResetReceive();
            return Pass::Continue;
        }
        if (m_count == length + kHeaderSize) {
            // Buffered bytes reach the file only here; a failure now is a failed stream.
            const bool written = std::fclose(m_file) == 0;
            m_file = nullptr;
            if (!written) {
                LOG_ERROR("stream target '" << m_filePath << "': write failed (" << std::strerror(errno)
                                            << "); the file is removed");
                RemoveRegularFile(m_filePath);
            }
            m_filePath.clear();
            ResetReceive();
            m_owner->OnPairNotify(m_kind == Kind::Accepted ? PairNotify::ServerStreamDone : PairNotify::LinkStreamDone,
                                  *this, nullptr);
        }
        return Pass::Continue;
    }

    long got = Pull(m_record->bytes.data() + m_count, static_cast<std::size_t>(missing));
    if (got <= 0)
        return Pass::Stop;
    m_count += got;
    if (m_count == length + kHeaderSize && !DeliverRecord())
        return Pass::Stop;
    return Pass::Continue;
}

void CPairConnection::HeaderComplete()
{
    const PairMessageHeader header = ReadHeader(m_header);
    if (header.type == PAIR_TYPE_FILESTREAM) {
        m_record = MakeRecord(header.command, header.type, {});
        WriteHeader(m_record->bytes.data(), header);
        if (header.length > 0) {
            std::weak_ptr<void> alive = AliveToken();
            m_owner->OnPairNotify(m_kind == Kind::Accepted ? PairNotify::ServerStreamWanted : PairNotify::LinkStreamWanted,
                                  *this, nullptr);
            if (alive.expired())
                return;
        }
        if (!m_file) {
            // Nobody wants the stream: its bytes are read and dropped.
            ResetReceive();
            m_skip = header.length > 0 ? header.length : 0;
            return;
        }
        m_streaming = true;
        return;
    }

    if (header.length < 0 || header.length > kMaxPayload) {
        LOG_DEBUG("link message " << header.command << " discarded: length " << header.length);
        ResetReceive();
        m_skip = header.length > 0 ? header.length : 0;
        return;
    }
    try {
        m_record = m_spare ? std::move(m_spare) : std::make_unique<MessageRecord>();
        m_record->bytes.assign(static_cast<std::size_t>(header.length) + kHeaderSize + kRecordTail, '\0');
    } catch (const std::bad_alloc&) {
        LOG_WARNING("link message " << header.command << " of " << header.length << " bytes: out of memory, dropped");
        ResetReceive();
        m_skip = header.length;
        return;
    }
    std::memcpy(m_record->bytes.data(), m_header, kHeaderSize);
    if (header.length == 0)
        DeliverRecord();
}

bool CPairConnection::DeliverRecord()
{
    std::unique_ptr<MessageRecord> record = std::move(m_record);
    ResetReceive();
    std::weak_ptr<void> alive = AliveToken();
    Deliver(*record);
    if (alive.expired())
        return false;
    // Small records are kept; a large one would pin its memory.
    if (!m_spare && record->bytes.capacity() <= 4096)
        m_spare = std::move(record);
    return true;
}
