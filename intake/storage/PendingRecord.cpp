#include "intake/storage/PendingRecord.h"

#include "intake/storage/CarriedRecord.h"
#include "platform/core/Log.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/DescriptorIo.h"
#include "platform/text/GbkCodec.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::regex& PendingName()
{
    static const std::regex pattern(R"(\.unrecorded-(\d{1,20})-[A-Za-z0-9]{6})");
    return pattern;
}

// The file the record stands for is in place: the record's path names the very
// file (same inode) the pending record was written for.
bool FileInPlace(const ObjectRecord& record, std::uint64_t inode)
{
    const std::optional<std::string> path = platform::GbkToUtf8(record.FilePath());
    struct stat info {};
    return path && !path->empty() && ::lstat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

}  // namespace

std::optional<PendingRecord> PendingRecord::Write(const fs::path& folder, const ObjectRecord& record,
                                                  std::uint64_t fileInode, RecordSync sync,
                                                  std::optional<platform::WriterFile> reserved)
{
    PendingRecord pending;
    // A file made ahead is already locked (and hidden); a new one is locked
    // before it has a name.
    platform::Status written = reserved ? platform::Status::Ok()
                                        : pending.m_file.Create(folder, "unrecorded-" + std::to_string(fileInode));
    if (reserved)
        pending.m_file = std::move(*reserved);
    const std::array<char, ObjectRecord::kSize> bytes = record.ToBytes();
    if (written.ok())
        written = pending.m_file.Write(std::string_view(bytes.data(), bytes.size()));
    // Synced, so that it outlasts a power loss as surely as the file it stands
    // for, and only then named: a record found under its hidden name is whole.
    // One written unsynced is named when committed.
    if (written.ok() && sync == RecordSync::Synced) {
        if (::fsync(pending.m_file.Fd()) != 0)
            written = platform::Status::Error(std::string("sync: ") + std::strerror(errno));
        else
            pending.m_file.GiveHiddenName(&written);
    }
    if (!written.ok()) {
        LOG_ERROR("the record of " << record.SopInstanceUid() << " cannot be written to " << folder.string() << ": "
                                   << written.text());
        return std::nullopt;  // dropped with `pending`
    }
    return pending;
}

std::optional<PendingRecord> PendingRecord::Prepare(const fs::path& folder, const ObjectRecord& record,
                                                    int descriptor, const std::string& target)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        LOG_ERROR("the record of " << record.SopInstanceUid() << ": " << std::strerror(errno));
        return std::nullopt;
    }
    // A carried record reaches its folder only once the file is in place: a
    // folder that cannot take it refuses the object now, before an earlier file
    // of the instance is replaced.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        LOG_ERROR("the record of " << record.SopInstanceUid() << " cannot be written to " << folder.string() << ": "
                                   << std::strerror(errno));
        return std::nullopt;
    }
    const auto inode = static_cast<std::uint64_t>(info.st_ino);
    if (!CarryRecord(descriptor, inode, target, record.ToBytes()))
        return Write(folder, record, inode);
    PendingRecord carried;
    carried.m_mark = MarkOf(target, inode);
    carried.m_folder = folder;
    carried.m_record = record;
    carried.m_inode = inode;
    return carried;
}

PendingRecord::PendingRecord(PendingRecord&& other) noexcept
    : m_file(std::move(other.m_file)),
      m_mark(std::exchange(other.m_mark, {})),
      m_folder(std::move(other.m_folder)),
      m_record(std::move(other.m_record)),
      m_inode(other.m_inode),
      m_committed(other.m_committed)
{
}

PendingRecord::~PendingRecord()
{
    // A record committed keeps its numbered name; its hidden name goes while
    // the lock is still held, so no one completes a record its writer dropped.
    Drop();
    m_file.Drop();
}

void PendingRecord::Drop()
{
    if (m_committed)
        return;
    if (!m_mark.empty())
        ::unlink(m_mark.c_str());
    m_mark.clear();
    m_file.Drop();
}

bool PendingRecord::Commit(const NumberedName& name, long& counter, RecordFileReserve* reserve)
{
    if (m_committed)
        return true;
    if (m_record) {
        // Carried: written under a hidden name and linked, so that no reader sees
        // half of it; its mark stays until the host has taken it.
        {
            std::optional<PendingRecord> written = Write(m_folder, *m_record, m_inode, RecordSync::Unsynced,
                                                         reserve ? reserve->Take(m_folder) : std::nullopt);
            m_committed = written && written->Commit(name, counter);
        }  // its hidden name is gone here
        // Only now, so that the file made next does not hold the folder while
        // the record's names are changed there.
        if (reserve)
            reserve->MakeUp();
        return m_committed;
    }
    // The numbered name is a second link of the hidden one: the record is
    // never seen half written under it.
    const fs::path hidden = m_file.GiveHiddenName();
    if (hidden.empty() || !LinkNumberedFile(m_file.Folder(), name, counter, hidden))
        return false;
    m_committed = true;
    return true;  // the destructor drops the hidden name
}

int CompletePendingRecords(const fs::path& folder, const NumberedName& name, long& counter)
{
    int completed = 0;
    platform::ClaimAbandonedFiles(folder, PendingName(), "gate", [&](const platform::AbandonedFile& file) {
        std::smatch m;
        const std::string fileName = file.path.filename().string();
        if (!std::regex_match(fileName, m, PendingName()))
            return false;
        std::array<char, ObjectRecord::kSize> bytes{};
        const std::optional<ObjectRecord> record = platform::ReadAllAt(file.fd, bytes.data(), bytes.size(), 0)
                                                       ? ObjectRecord::FromBytes(bytes)
                                                       : std::nullopt;
        // A second link means the record was committed (as earlier builds did)
        // and only its hidden name is left; a record not written whole was never
        // committed, nor its file placed (the record is written before the file
        // takes its name).
        if (file.info.st_nlink != 1 || !record || !FileInPlace(*record, std::stoull(m[1].str())))
            return true;
        if (!LinkNumberedFile(folder, name, counter, file.path))
            return false;  // left for the next start
        ++completed;
        LOG_WARNING("recorded " << record->SopInstanceUid() << " at start: its receiver ended after "
                                << "placing the file, before recording it");
        return true;
    });
    return completed;
}
