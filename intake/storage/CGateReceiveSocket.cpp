#include "intake/storage/CGateReceiveSocket.h"

#include "intake/storage/CarriedRecord.h"
#include "intake/storage/DataSetBoundary.h"
#include "intake/storage/ImageCompleteness.h"
#include "intake/storage/ReceivingFile.h"
#include "intake/storage/RecordedPlacement.h"
#include "platform/core/KeptBytes.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"
#include "platform/settings/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::chrono::milliseconds g_idleBound{120000};

// Reads handled per readiness notice before the event loop gets its turn again
// (at most 1 MB).
constexpr int kReadsPerTurn = 16;
constexpr std::size_t kFileBuffer = 64 * 1024;

}  // namespace

CGateReceiveSocket::CGateReceiveSocket(IGateOwner* owner, const std::string& calledTitle,
                                       std::uint32_t gateFlags)
    : m_owner(owner)
{
    m_record.SetCalledAeTitle(calledTitle);
    m_record.flags = gateFlags;
    Touch();
}

CGateReceiveSocket::~CGateReceiveSocket()
{
    Close();
    Discard();
}

std::list<std::unique_ptr<CGateReceiveSocket>>& CGateReceiveSocket::Receivers()
{
    static std::list<std::unique_ptr<CGateReceiveSocket>> receivers;
    return receivers;
}

CGateReceiveSocket* CGateReceiveSocket::Add(std::unique_ptr<CGateReceiveSocket> receiver)
{
    Receivers().push_back(std::move(receiver));
    return Receivers().back().get();
}

void CGateReceiveSocket::Destroy(CGateReceiveSocket* receiver)
{
    auto& list = Receivers();
    auto it = std::find_if(list.begin(), list.end(), [receiver](const auto& r) { return r.get() == receiver; });
    if (it == list.end())
        return;
    // Out of the list first: a destructor never runs while the list is walked.
    std::unique_ptr<CGateReceiveSocket> doomed = std::move(*it);
    list.erase(it);
}

long CGateReceiveSocket::Count() { return static_cast<long>(Receivers().size()); }

void CGateReceiveSocket::DestroyOfGate(IGateOwner* owner, const std::string& title)
{
    std::vector<CGateReceiveSocket*> doomed;
    for (const auto& r : Receivers())
        if (r->m_owner == owner && r->CalledTitle() == title)
            doomed.push_back(r.get());
    for (CGateReceiveSocket* r : doomed)
        Destroy(r);
}

void CGateReceiveSocket::DestroyOfOwner(IGateOwner* owner)
{
    std::vector<CGateReceiveSocket*> doomed;
    for (const auto& r : Receivers())
        if (r->m_owner == owner)
            doomed.push_back(r.get());
    for (CGateReceiveSocket* r : doomed)
        Destroy(r);
}

bool CGateReceiveSocket::DestroyFirstIdle()
{
    const auto now = std::chrono::steady_clock::now();
    for (const auto& r : Receivers()) {
        if (now - r->m_lastActivity > g_idleBound) {
            LOG_WARNING("plain TCP gate \"" << r->CalledTitle() << "\": a sender silent for "
                                            << g_idleBound.count() / 1000 << " s is dropped");
            Destroy(r.get());
            return true;
        }
    }
    return false;
}

void CGateReceiveSocket::SetIdleBound(std::chrono::milliseconds bound) { g_idleBound = bound; }

void CGateReceiveSocket::OnReceive(int)
{
    Touch();
    const std::weak_ptr<void> alive = AliveToken();
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        if (m_headerBytes < kHeaderSize) {
            // The header fills the record's first 384 bytes, however it is cut up.
            std::array<char, kHeaderSize> header{};
            std::memcpy(header.data(), m_record.callingAeTitle.data(), 128);
            std::memcpy(header.data() + 128, m_record.sopInstanceUid.data(), 128);
            std::memcpy(header.data() + 256, m_record.sopClassUid.data(), 128);
            long got = Receive(header.data() + m_headerBytes, kHeaderSize - m_headerBytes);
            if (got <= 0)
                return;  // would block; the end or an error arrive as OnClose
            m_headerBytes += static_cast<std::size_t>(got);
            std::memcpy(m_record.callingAeTitle.data(), header.data(), 128);
            std::memcpy(m_record.sopInstanceUid.data(), header.data() + 128, 128);
            std::memcpy(m_record.sopClassUid.data(), header.data() + 256, 128);
            if (m_headerBytes == kHeaderSize) {
                HeaderComplete();
                if (alive.expired())
                    return;
            }
            continue;
        }
        long got = Receive(m_buffer.get(), kBlock);
        if (got <= 0)
            return;
        Write(m_buffer.get(), static_cast<std::size_t>(got));
    }
}

void CGateReceiveSocket::Write(const char* data, std::size_t size)
{
    if (!m_file || m_writeFailed)
        return;
    if (std::fwrite(data, 1, size, m_file) != size) {
        LOG_ERROR("plain TCP gate: writing " << m_receiving.HiddenPath().string() << " failed: "
                                             << std::strerror(errno));
        m_writeFailed = true;
        return;
    }
    m_kept.Append(data, size);
    // All but what the stream's buffer may still hold is in the file.
    m_writtenBytes += static_cast<std::int64_t>(size);
    m_writeBack->Reached(m_writtenBytes - static_cast<std::int64_t>(kFileBuffer));
}

void CGateReceiveSocket::HeaderComplete()
{
    // The header's texts end inside their fields whatever the sender put there.
    m_record.callingAeTitle.back() = '\0';
    m_record.sopInstanceUid.back() = '\0';
    m_record.sopClassUid.back() = '\0';
    std::optional<std::string> target;
    // The instance UID becomes a file name: only a plain UID may.
    if (platform::IsValidDicomUid(m_record.SopInstanceUid()))
        target = m_owner->NameObject(m_record);
    if (!target) {
        LOG_WARNING("plain TCP gate \"" << CalledTitle() << "\": object \"" << m_record.SopInstanceUid()
                                        << "\" from \"" << m_record.CallingAeTitle() << "\" cannot be named");
        m_record.SetFilePath("");
        Reply(1);
        return;
    }
    OpenTarget(*target);
}

bool CGateReceiveSocket::OpenTarget(const std::string& target)
{
    // Nothing takes the target's name before the whole file is there: a second
    // connection with the same instance is refused while this one holds the name,
    // and the bytes go to a locked file beside it (see ReceivingFile.h).
    const bool taken = std::any_of(Receivers().begin(), Receivers().end(),
                                   [&](const auto& r) { return r.get() != this && r->m_target == target; });
    std::error_code ec;
    // A target placed without a record (CarriedRecord.h) is not "there": the
    // resend replaces it and is recorded.
    if (taken || (fs::exists(fs::symlink_status(target, ec)) && !IsPlacedWithoutRecord(target))) {
        m_record.SetFilePath("");
        Reply(1);
        return false;
    }
    const platform::Status made = CreateReceivingFile(target, m_receiving);
    if (made.ok())
        m_file = m_receiving.Stream();
    if (!m_file) {
        LOG_ERROR("plain TCP gate: cannot create a file beside " << target << ": "
                                                                 << (made.ok() ? "no stream" : made.text()));
        m_receiving.Drop();
        m_record.SetFilePath("");
        Reply(2);
        return false;
    }
    m_writeBack.emplace(m_receiving.Fd());
    m_target = target;
    return true;
}

void CGateReceiveSocket::Reply(char code)
{
    // A deliberate answer ends the connection normally, so the byte is read.
    SetResetOnClose(false);
    if (Send(&code, 1) != 1)
        LOG_WARNING("plain TCP gate: the reply " << int(code) << " could not be sent");
}

void CGateReceiveSocket::OnClose(int error)
{
    Touch();
    if (error == 0 && m_file) {
        // Bytes still waiting before the end of the stream.
        long got;
        while ((got = Receive(m_buffer.get(), kBlock)) > 0)
            Write(m_buffer.get(), static_cast<std::size_t>(got));
        Finish();
    } else if (error != 0 && m_file) {
        LOG_WARNING("plain TCP gate: the transfer of " << m_record.SopInstanceUid()
                                                      << " broke off: " << std::strerror(error));
    }
    Destroy(this);
}

void CGateReceiveSocket::Finish()
{
    // A whole data set reaches the disk before it takes the target's name, and the
    // name before the record: an object reported received is whole after a power
    // loss. A file that cannot be written or made durable, or that is not whole
    // (cut inside an element, or an image without all its pixel data), is
    // answered 2, never taken for sent.
    bool written = !m_writeFailed;
    int error = 0;
    if (written && std::fflush(m_file) != 0) {
        error = errno;
        written = false;
    }
    // The disk writes the rest while the file is judged and its record prepared.
    if (written)
        m_writeBack->StartRest(m_writtenBytes);
    // Judged from the bytes kept as they were written (every write checked
    // whole, so they are the file's), else from the file.
    const std::optional<std::span<const std::uint8_t>> kept = m_kept.Bytes();
    const std::string receivedPath = m_receiving.HiddenPath().string();
    const ReceivedObject received = kept ? ReceivedObject(receivedPath, *kept) : ReceivedObject(receivedPath);
    const bool whole =
        written && EndsOnElementBoundary(received) && ImageIsWhole(received, m_record.SopClassUid());
    m_kept.Release();
    // The record is made durable with the file (carried by it, or pending
    // beside the records) before the file takes its name: a receiver killed
    // after placing the file leaves a record the control completes at its next
    // start, never a file the host is not told of that refuses every resend. A
    // record that cannot be made at all is answered 2 and nothing is placed.
    std::optional<PendingRecord> record;
    if (whole) {
        std::optional<PendingRecord> prepared = m_owner->PrepareRecord(m_record, m_receiving.Fd(), m_target);
        if (prepared)
            record.emplace(std::move(*prepared));
        if (!record) {
            LOG_ERROR("plain TCP gate: " << m_record.SopInstanceUid() << " cannot be recorded; dropped");
            Reply(2);
            return;
        }
    }
    if (whole && ::fsync(m_receiving.Fd()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        LOG_ERROR("plain TCP gate: " << receivedPath << " could not be written whole"
                                     << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        Reply(2);
        return;  // the record is dropped here, Discard in the destructor removes the file
    }
    if (!whole) {
        LOG_WARNING("plain TCP gate: " << m_record.SopInstanceUid() << " from \"" << m_record.CallingAeTitle()
                                       << "\" is cut off; dropped");
        Reply(2);
        return;
    }
    // The name is taken only if nothing took it meanwhile (another process on
    // the same folder): then the instance is there already.
    const PlaceResult placed = PlaceRecorded(receivedPath, m_target, TargetRule::KeepExisting, *record,
                                             [&] { return m_owner->CommitRecord(*record); });
    // Its name is at m_target, or gone: the file is only held (its lock ends
    // as this returns).
    m_file = nullptr;
    const platform::UniqueFd held = m_receiving.Release();
    if (placed != PlaceResult::Placed) {
        Reply(placed == PlaceResult::TargetExists ? 1 : 2);
        return;  // the pending record is dropped
    }
    m_target.clear();
    // Only now may the connection end normally (the sender's "sent").
    SetResetOnClose(false);
    m_record.SetFilePath("");
}

void CGateReceiveSocket::Discard()
{
    // Removed while still locked, so no clean-up elsewhere takes it for a leftover.
    m_file = nullptr;
    m_receiving.Drop();
    m_target.clear();
}
