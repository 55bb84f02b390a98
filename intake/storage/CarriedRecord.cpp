#include "intake/storage/CarriedRecord.h"

#include "intake/storage/PendingRecord.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/DescriptorIo.h"
#include "platform/text/GbkCodec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using RecordBytes = std::array<char, ObjectRecord::kSize>;

constexpr const char* kAttribute = "user.kelvane.record";
// The attribute holds the record followed by the file's inode number (older
// files: the record alone). The file system looks for an attribute block to
// share among those whose contents hash alike, and two records that differ only
// where a UID stands twice (its own field and the file's path) can hash alike:
// with every stored object such a search grew, each set comparing its block
// with all the others. The inode keeps each file's block apart.
constexpr std::size_t kInodeBytes = 8;
using AttributeBytes = std::array<char, ObjectRecord::kSize + kInodeBytes>;

std::optional<RecordBytes> RecordOf(const AttributeBytes& value, ssize_t size)
{
    if (size != static_cast<ssize_t>(ObjectRecord::kSize) && size != static_cast<ssize_t>(value.size()))
        return std::nullopt;
    RecordBytes bytes{};
    std::copy_n(value.begin(), bytes.size(), bytes.begin());
    return bytes;
}

const std::regex& MarkName()
{
    static const std::regex pattern(R"(\.(.+)\.unrecorded-(\d{1,20}))");
    return pattern;
}

const std::regex& RecordFileName()
{
    static const std::regex pattern(R"(-?\d{1,18}_-?\d{1,18}\.dat)");
    return pattern;
}

// The record an open file or a path carries; nullopt when it carries none.
std::optional<RecordBytes> CarriedBy(int descriptor)
{
    AttributeBytes value{};
    return RecordOf(value, ::fgetxattr(descriptor, kAttribute, value.data(), value.size()));
}

std::optional<RecordBytes> CarriedBy(const fs::path& path)
{
    AttributeBytes value{};
    return RecordOf(value, ::lgetxattr(path.c_str(), kAttribute, value.data(), value.size()));
}

std::optional<fs::path> PathOf(const RecordBytes& bytes)
{
    const std::optional<ObjectRecord> record = ObjectRecord::FromBytes(bytes);
    if (!record)
        return std::nullopt;
    const std::optional<std::string> path = platform::GbkToUtf8(record->FilePath());
    if (!path || path->empty())
        return std::nullopt;
    return fs::path(*path);
}

// The records waiting in the record folder, counted by their bytes.
std::map<RecordBytes, int> RecordsIn(const fs::path& folder)
{
    std::map<RecordBytes, int> records;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (!std::regex_match(entry.path().filename().string(), RecordFileName()))
            continue;
        const platform::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        RecordBytes bytes{};
        if (fd && platform::ReadAllAt(fd.Get(), bytes.data(), bytes.size(), 0))
            ++records[bytes];
    }
    return records;
}

}  // namespace

fs::path MarkOf(const fs::path& target, std::uint64_t inode)
{
    return target.parent_path() / ("." + target.filename().string() + ".unrecorded-" + std::to_string(inode));
}

bool IsMarkName(const std::string& name) { return std::regex_match(name, MarkName()); }

bool CarryRecord(int descriptor, std::uint64_t inode, const fs::path& target, const RecordBytes& record)
{
    AttributeBytes value{};
    std::copy(record.begin(), record.end(), value.begin());
    for (std::size_t i = 0; i < kInodeBytes; ++i)
        value[record.size() + i] = static_cast<char>((inode >> (8 * i)) & 0xFF);
    if (::fsetxattr(descriptor, kAttribute, value.data(), value.size(), 0) != 0) {
        LOG_DEBUG("the record cannot be carried by the file received for " << target.string() << ": "
                                                                             << std::strerror(errno));
        return false;
    }
    // Linked from the descriptor: the mark names the very inode written, whatever
    // name it has meanwhile.
    const fs::path mark = MarkOf(target, inode);
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, mark.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    LOG_DEBUG("no mark " << mark.string() << ": " << std::strerror(errno));
    ::fremovexattr(descriptor, kAttribute);
    return false;
}

int CompleteMarkedRecords(const std::vector<fs::path>& folders, const fs::path& recordFolder, const NumberedName& name,
                          long& counter)
{
    struct Placed {
        std::uint64_t inode;
        RecordBytes bytes;
    };
    std::vector<Placed> placed;
    for (const fs::path& folder : folders) {
        // A mark a live receiver holds is its receiving file's lock's: left alone.
        platform::ClaimAbandonedFiles(folder, MarkName(), "gate", [&](const platform::AbandonedFile& mark) {
            const std::optional<RecordBytes> bytes = CarriedBy(mark.fd);
            const std::optional<fs::path> path = bytes ? PathOf(*bytes) : std::nullopt;
            struct stat there {};
            // Only the file in place stands for a record: a mark whose file was
            // never placed (its receiver ended after dropping it), was dropped
            // after a failure, or was replaced since (the later file's own record
            // names the same path) goes.
            if (!path || ::lstat(path->c_str(), &there) != 0 || !S_ISREG(there.st_mode) ||
                there.st_ino != mark.info.st_ino)
                return true;
            placed.push_back({static_cast<std::uint64_t>(mark.info.st_ino), *bytes});
            return false;
        });
    }
    if (placed.empty())
        return 0;
    std::map<RecordBytes, int> records = RecordsIn(recordFolder);
    int made = 0;
    for (const auto& [inode, bytes] : placed) {
        int& waiting = records[bytes];
        if (waiting > 0) {
            --waiting;
            continue;
        }
        const std::optional<ObjectRecord> record = ObjectRecord::FromBytes(bytes);
        if (!record)
            continue;
        std::optional<PendingRecord> pending = PendingRecord::Write(recordFolder, *record, inode, RecordSync::Unsynced);
        if (pending && pending->Commit(name, counter)) {
            ++made;
            LOG_WARNING("recorded " << record->SopInstanceUid() << " again at start: its record was lost");
        }
    }
    return made;
}

bool IsPlacedWithoutRecord(const fs::path& target)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !CarriedBy(target))
        return false;
    struct stat mark {};
    return ::lstat(MarkOf(target, static_cast<std::uint64_t>(info.st_ino)).c_str(), &mark) != 0 && errno == ENOENT;
}

void RemoveMarkOf(const RecordBytes& record)
{
    const std::optional<fs::path> path = PathOf(record);
    if (!path)
        return;
    struct stat info {};
    errno = 0;
    const std::optional<RecordBytes> carried = ::lstat(path->c_str(), &info) == 0 ? CarriedBy(*path) : std::nullopt;
    if (!carried && (errno == ENOTSUP || errno == EOPNOTSUPP))
        return;  // a file system without attributes: stored without a mark
    // The attribute first: a kill between leaves a mark without one, which the
    // next start drops, never a file that looks placed without a record.
    if (carried && *carried == record) {
        ::lremovexattr(path->c_str(), kAttribute);
        if (::unlink(MarkOf(*path, info.st_ino).c_str()) == 0)
            return;
    }
    // The file there was replaced since, moved or deleted by the host when it
    // was told of it, or its mark went with an equal record taken before: the
    // mark of this record is another one of the same name, if any.
    const std::string prefix = "." + path->filename().string() + ".unrecorded-";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(path->parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !IsMarkName(name))
            continue;
        const std::optional<RecordBytes> bytes = CarriedBy(entry.path());
        if (bytes && *bytes == record) {
            ::unlink(entry.path().c_str());
            return;
        }
    }
}
