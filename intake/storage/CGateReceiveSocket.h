#pragma once
// One connection of a plain TCP gate: assembles the 384-byte header, has the
// storage control name the target, reserves that name exclusively, writes the
// file's bytes beside it and renames it into place when the sender ends the
// connection normally with a whole data set; then the control records it. A
// refusal is one reply byte (1: refused or not named, 2: cannot be written).
// A reset, read error, cut-off data set, idle time-out or close of the gate
// leaves no file and no record. Owner (UI) thread only; receivers live in one
// list of the library and are destroyed through it.

#include "intake/storage/GateNotify.h"
#include "intake/storage/ObjectRecord.h"
#include "platform/core/KeptBytes.h"
#include "platform/core/WriteBack.h"
#include "platform/net/AsyncSocket.h"
#include "platform/paths/WriterFile.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>

class CGateReceiveSocket : public platform::AsyncSocket {
public:
    static constexpr std::size_t kHeaderSize = 384;
    static constexpr std::size_t kChunk = 1024;
    // Chunks taken from the socket at once (one system call per 64 KB).
    static constexpr std::size_t kBlock = 64 * kChunk;
    // A file up to this long is also kept in memory as it is written and judged
    // there; a longer one is judged by reading it back.
    static constexpr std::size_t kLargestKeptFile = std::size_t(64) << 20;

    CGateReceiveSocket(IGateOwner* owner, const std::string& calledTitle, std::uint32_t gateFlags);
    ~CGateReceiveSocket() override;

    IGateOwner* Owner() const { return m_owner; }
    std::string CalledTitle() const { return m_record.CalledAeTitle(); }

    // The receivers of the library (GetThreadTotle counts them).
    static std::list<std::unique_ptr<CGateReceiveSocket>>& Receivers();
    static CGateReceiveSocket* Add(std::unique_ptr<CGateReceiveSocket> receiver);
    static void Destroy(CGateReceiveSocket* receiver);
    static long Count();
    // Destroys the receivers of a gate (by its title) or of a control.
    static void DestroyOfGate(IGateOwner* owner, const std::string& title);
    static void DestroyOfOwner(IGateOwner* owner);
    // Destroys the first receiver silent for longer than the idle bound; true
    // when one was.
    static bool DestroyFirstIdle();
    // How long a receiver may stay silent (120 s; tests shorten it).
    static void SetIdleBound(std::chrono::milliseconds bound);

protected:
    void OnReceive(int error) override;
    void OnClose(int error) override;

private:
    void Touch() { m_lastActivity = std::chrono::steady_clock::now(); }
    void HeaderComplete();
    bool OpenTarget(const std::string& target);
    void Reply(char code);
    void Finish();
    void Discard();
    // Writes received bytes to the file, keeping a copy to judge while they fit
    // the bound.
    void Write(const char* data, std::size_t size);

    IGateOwner* m_owner;
    ObjectRecord m_record;
    std::size_t m_headerBytes = 0;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::string m_target;    // reserved target (empty file until renamed over)
    platform::WriterFile m_receiving;  // bytes being written, beside the target (ReceivingFile.h)
    std::FILE* m_file = nullptr;       // m_receiving's stream
    bool m_writeFailed = false;
    std::int64_t m_writtenBytes = 0;               // handed to the file so far
    std::optional<platform::WriteBack> m_writeBack;  // the disk writes them meanwhile
    platform::KeptBytes m_kept{kLargestKeptFile};  // the file's bytes as written
    std::unique_ptr<char[]> m_buffer{new char[kBlock]};
};
