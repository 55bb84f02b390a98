#pragma once
// Sends one file over the plain TCP file gate: the record's 384-byte header,
// then the file's bytes in 1,024-byte chunks as the socket takes them, up to 64
// chunks per system call; after
// the last byte it half-closes and waits for the receiver's reply byte or its
// close. Reports exactly one result to its owner (0 sent, 1 refused or no
// source file, 2 connection failed, broken or idle, or the receiver cannot
// write) and is destroyed with it. Owner (UI) thread only; senders live in one
// list of the library.

#include "intake/storage/ObjectRecord.h"
#include "platform/net/AsyncSocket.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

// Who hears the results of plain TCP senders (the send control). UI thread.
class IGateSendOwner {
public:
    virtual ~IGateSendOwner() = default;
    virtual void GateSendResult(long code, const ObjectRecord& record) = 0;
};

class CGateSendSocket : public platform::AsyncSocket {
public:
    static constexpr std::uint32_t kSending = 0x8000;
    static constexpr std::uint32_t kNoSource = 0x4000;
    static constexpr std::size_t kChunk = 1024;
    // Chunks handed to the socket at once: the bytes on the wire are the same,
    // one system call per 64 KB rather than per 1 KB.
    static constexpr std::size_t kBlock = 64 * kChunk;

    // Opens the record's file and starts connecting; State() tells how far it got
    // (kSending, kNoSource, or 0 when no connection could be started).
    CGateSendSocket(const ObjectRecord& record, IGateSendOwner* owner, const std::string& address, long port);
    ~CGateSendSocket() override;

    std::uint32_t State() const { return m_state; }
    IGateSendOwner* Owner() const { return m_owner; }
    const ObjectRecord& Record() const { return m_record; }

    static std::list<std::unique_ptr<CGateSendSocket>>& Senders();
    static CGateSendSocket* Add(std::unique_ptr<CGateSendSocket> sender);
    // Removes and destroys a sender without a result.
    static void Destroy(CGateSendSocket* sender);
    static long Count();
    static long CountOf(const IGateSendOwner* owner);
    // Every sender of the owner, destroyed without a result.
    static void DestroyOfOwner(const IGateSendOwner* owner);
    // The first sender of `owner` silent for longer than the idle bound reports
    // 2 and is destroyed; true when one was.
    static bool ExpireFirstIdle(const IGateSendOwner* owner);
    // How long a sender may stay silent (120 s; tests shorten it).
    static void SetIdleBound(std::chrono::milliseconds bound);

protected:
    void OnConnect(int error) override;
    void OnSend(int error) override;
    void OnReceive(int error) override;
    void OnClose(int error) override;

private:
    void Touch() { m_lastActivity = std::chrono::steady_clock::now(); }
    void Pump();
    // Reports the result to the owner and destroys this sender.
    void End(long code);

    IGateSendOwner* m_owner;
    ObjectRecord m_record;
    std::uint32_t m_state = 0;
    std::FILE* m_file = nullptr;
    bool m_allSent = false;
    char m_reply = 0;
    std::size_t m_position = 0;
    std::size_t m_length = 0;
    std::unique_ptr<char[]> m_chunk{new char[kBlock]};
    std::chrono::steady_clock::time_point m_lastActivity;
};
