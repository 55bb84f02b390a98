#include "intake/storage/PendingRecord.h"

#include "intake/storage/CarriedRecord.h"
#include "intake/storage/UniqueFile.h"
#include "platform/core/Log.h"
#include "platform/paths/DescriptorIo.h"
#include "platform/text/GbkCodec.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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
                                                  std::optional<ReservedRecordFile> reserved)
{
    // A file made ahead is already hidden and locked.
    std::string name = reserved ? reserved->path.string()
                                : (folder / (".unrecorded-" + std::to_string(fileInode) + "-XXXXXX")).string();
    const int fd = reserved ? reserved->descriptor : CreateUniqueFile(name);
    if (fd < 0) {
        LOG_ERROR("the record of " << record.SopInstanceUid() << " cannot be written to " << folder.string() << ": "
                                   << std::strerror(errno));
        return std::nullopt;
    }
    PendingRecord pending(name, fd);
    const std::array<char, ObjectRecord::kSize> bytes = record.ToBytes();
    // Locked first: the record is its writer's until committed or dropped. Then
    // synced, so that it outlasts a power loss as surely as the file it stands for.
    if ((!reserved && ::flock(fd, LOCK_EX | LOCK_NB) != 0) || !platform::WriteAll(fd, bytes.data(), bytes.size()) ||
        (sync == RecordSync::Synced && ::fsync(fd) != 0)) {
        LOG_ERROR("the record of " << record.SopInstanceUid() << " cannot be written to " << name << ": "
                                   << std::strerror(errno));
        return std::nullopt;  // the destructor drops it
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
    PendingRecord carried({}, -1);
    carried.m_mark = MarkOf(target, inode);
    carried.m_folder = folder;
    carried.m_record = record;
    carried.m_inode = inode;
    return carried;
}

PendingRecord::PendingRecord(PendingRecord&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_fd(other.m_fd),
      m_mark(std::move(other.m_mark)),
      m_folder(std::move(other.m_folder)),
      m_record(std::move(other.m_record)),
      m_inode(other.m_inode),
      m_committed(other.m_committed)
{
    other.m_fd = -1;
    other.m_path.clear();
    other.m_mark.clear();
}

PendingRecord::~PendingRecord()
{
    if (!m_committed)
        Drop();
    // The hidden name goes while the lock is still held, so no one completes a
    // record its writer dropped.
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

void PendingRecord::Drop()
{
    if (m_committed)
        return;
    if (!m_mark.empty())
        ::unlink(m_mark.c_str());
    m_mark.clear();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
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
    if (m_path.empty() || !LinkNumberedFile(m_path.parent_path(), name, counter, m_path))
        return false;
    m_committed = true;
    return true;  // the destructor drops the hidden name
}

int OpenAbandoned(const fs::path& path, struct stat& info)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);  // its writer is alive
        return -1;
    }
    return fd;
}

int CompletePendingRecords(const fs::path& folder, const NumberedName& name, long& counter)
{
    int completed = 0;
    std::error_code ec;
    std::vector<fs::path> pending;  // listed first: the walk below removes names
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (std::regex_match(entry.path().filename().string(), PendingName()))
            pending.push_back(entry.path());
    for (const fs::path& path : pending) {
        const std::string fileName = path.filename().string();
        std::smatch m;
        if (!std::regex_match(fileName, m, PendingName()))
            continue;
        struct stat info {};
        const int fd = OpenAbandoned(path, info);
        if (fd < 0)
            continue;
        std::array<char, ObjectRecord::kSize> bytes{};
        const std::optional<ObjectRecord> record =
            platform::ReadAllAt(fd, bytes.data(), bytes.size(), 0) ? ObjectRecord::FromBytes(bytes) : std::nullopt;
        // A second link means the record was committed and only its hidden name
        // is left; a record not written whole was never committed, nor its file
        // placed (the record is written before the file takes its name).
        if (info.st_nlink == 1 && record && FileInPlace(*record, std::stoull(m[1].str()))) {
            if (LinkNumberedFile(folder, name, counter, path)) {
                ++completed;
                LOG_WARNING("recorded " << record->SopInstanceUid() << " at start: its receiver ended after "
                                        << "placing the file, before recording it");
            } else {
                ::close(fd);
                continue;  // left for the next start
            }
        }
        ::unlink(path.c_str());
        ::close(fd);
    }
    return completed;
}
