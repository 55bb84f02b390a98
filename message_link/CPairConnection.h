#pragma once
// What accepted connections and client links share: the send queue with its pump,
// the receive state machine (header, payload or file stream, discard), and the
// receive file of an incoming stream. Owned by the process-wide registry; lives on
// the control's thread. Events go to the owner (IPairOwner), which may destroy the
// connection from inside them; failures are FALSE results or silent discards, and
// a stream whose file cannot be written loses its file (removed, logged) rather
// than leaving a truncated one behind; a peer that leaves more than
// kMaxUnsentBytes unread is closed as if it had closed.

#include "message_link/IPairOwner.h"
#include "message_link/PairMessage.h"
#include "platform/net/AsyncSocket.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CPairConnection : public platform::AsyncSocket {
public:
    enum class Kind { Accepted, Link };

    CPairConnection(IPairOwner* owner, Kind kind);
    ~CPairConnection() override;

    IPairOwner* Owner() const { return m_owner; }
    Kind ConnectionKind() const { return m_kind; }
    // The opaque handle hosts see in GetFileName: unique in the process, never reused.
    std::int32_t Handle() const { return m_handle; }

    // Queues one message. Every message queued in one turn of the event loop leaves
    // with the others in one send at the end of that turn, as soon as control is
    // back in the loop (at once when kCoalesceBytes are waiting, and at once on a
    // thread without an event loop), always in order. Messages queued on this
    // connection while it delivers what it received (a handler's answer) leave
    // together as soon as that delivery is over, still in that turn. False when the
    // message is not there, or when the peer left more than kMaxUnsentBytes unread:
    // then the connection is closed as if the peer had closed it (one log line, the
    // owner's closed notice from the event loop) and takes no more messages.
    bool Enqueue(std::int32_t command, std::int32_t type, std::string_view payload);
    // Queues messages already in their wire form, whole and back to back (a host
    // that frames many replies itself), as Enqueue queues one.
    bool EnqueueWire(std::string_view messages);
    // Bytes queued that the socket has not taken yet.
    std::size_t Unsent() const { return m_sendBuffer.size() - m_sendPos; }
    enum class PumpResult { Empty, WouldBlock, Failed, NotConnected };
    // Hands queued bytes to the socket until it would block or the queue is empty.
    PumpResult PumpSendQueue();
    bool HasUnsent() const { return m_sendPos < m_sendBuffer.size(); }
    // Hands what is queued to the socket now instead of at the end of the turn, for
    // a host that is about to block without running its loop. False when the
    // connection failed; what the socket cannot take yet follows as it drains.
    bool FlushSendQueue();

    // Queued bytes that are handed to the socket without waiting for the loop.
    static constexpr std::size_t kCoalesceBytes = 64 * 1024;
    // Unsent bytes one connection may hold for a peer that does not read. The
    // largest answers (a worklist of 10,000 rows, a full study search, a study of
    // thousands of images from the local peer) are under 3 MB each, and a peer
    // that pauses may leave several of them waiting; a peer that asks on and never
    // reads would otherwise grow the process without limit.
    static constexpr std::size_t kMaxUnsentBytes = 64 * 1024 * 1024;
    // True once the connection was closed for a peer that left too much unread.
    bool Overrun() const { return m_overrun; }

    // Opens (creates or truncates) path as the target of the incoming stream. On
    // failure removes path only when this call created it, and returns false.
    bool SetReceiveFile(const std::string& path);
    bool HasReceiveFile() const { return m_file != nullptr; }

protected:
    // A link pumps only once connected.
    virtual bool MayPump() const { return true; }
    // Hands a finished message on (hello test, recording, owner notification).
    virtual void Deliver(const pair_wire::MessageRecord& record) = 0;

    void OnReceive(int error) override;
    void OnSend(int error) override;

    // Closes the receive file of an unfinished stream; deletes it when asked.
    void DropReceiveFile(bool deleteFile);
    // Drops the queue and closes the socket of a peer that leaves too much unread;
    // OnClose follows from the event loop, as for a peer that closed.
    void CloseOverrun(std::size_t unsent);

private:
    enum class Pass { Continue, Stop };
    // Appends header (may be empty) and body to the queue under its bound; what
    // Enqueue and EnqueueWire share. what names the bytes in a log line.
    bool Queue(std::string_view header, std::string_view body, std::int32_t what);
    // Parses and delivers what the socket holds, within this event's slice.
    void ReceiveMessages();
    Pass ReceivePass();
    // Up to `want` bytes of the connection, from the read-ahead buffer or the socket;
    // <= 0 when nothing more is there now (or this event's refill budget is spent).
    long Pull(char* into, std::size_t want);
    void HeaderComplete();
    void ResetReceive();
    // Hands the finished record on; keeps it for the next message when this
    // connection survived the delivery. False when it did not.
    bool DeliverRecord();

    IPairOwner* m_owner;
    Kind m_kind;
    std::int32_t m_handle;

    // Receive state.
    char m_header[pair_wire::kHeaderSize] = {};
    std::int64_t m_count = 0;  // bytes of the current message received, header included
    std::unique_ptr<pair_wire::MessageRecord> m_record;
    std::unique_ptr<pair_wire::MessageRecord> m_spare;  // a delivered record kept for reuse
    bool m_streaming = false;
    std::int64_t m_skip = 0;   // payload bytes of a discarded message still to be dropped
    std::unique_ptr<char[]> m_chunk;
    std::unique_ptr<char[]> m_ahead;  // bytes read from the socket, not yet parsed
    std::size_t m_aheadPos = 0;
    std::size_t m_aheadEnd = 0;
    int m_refills = 0;
    bool m_socketEmpty = false;  // the last read took less than asked: nothing more now
    bool m_receivePosted = false;  // a later turn parses what is read ahead
    std::FILE* m_file = nullptr;
    std::string m_filePath;

    // Send state: the wire bytes of queued messages, back to back; m_sendPos of them
    // are with the socket already.
    std::vector<char> m_sendBuffer;
    std::size_t m_sendPos = 0;
    bool m_flushRequested = false;  // an OnSend at the end of this turn sends what gathered
    bool m_overrun = false;         // closed for leaving more than kMaxUnsentBytes unread
};
