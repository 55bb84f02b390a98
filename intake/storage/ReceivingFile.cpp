#include "intake/storage/ReceivingFile.h"

#include "intake/storage/CarriedRecord.h"
#include "intake/storage/UniqueFile.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::regex& ReceivingName()
{
    static const std::regex pattern(R"(\.(.+)\.gate-[A-Za-z0-9]{6})");
    return pattern;
}

// The hidden file earlier gate versions wrote beside their target, unlocked.
const std::regex& EarlierReceivingName()
{
    static const std::regex pattern(R"(\.(.+)\.[A-Za-z0-9]{6})");
    return pattern;
}

// A temporary file the control reserves for a DICOM gate opened with his_long.
const std::regex& TemporaryName()
{
    static const std::regex pattern(R"(-?\d+_-?\d+\.temp)");
    return pattern;
}

// True when no process holds the file's lock (its receiver is gone).
bool Abandoned(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool Remove(const fs::path& file)
{
    std::error_code ec;
    if (!fs::remove(file, ec))
        return false;
    LOG_WARNING("gate: removed " << file.string() << ", left by a receiver that did not finish");
    return true;
}

bool IsEmptyFile(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) == 0 && !ec;
}

enum class FolderKind { Images, Temporary };

int RemoveIn(const fs::path& folder, FolderKind kind, std::vector<fs::path>& marks)
{
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> removedMarks;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] != '.' || !entry.is_regular_file(ec))
            continue;
        std::smatch m;
        if (IsMarkName(name)) {
            marks.push_back(entry.path());
        } else if (std::regex_match(name, m, ReceivingName())) {
            struct stat info {};
            if (!Abandoned(entry.path()) || ::lstat(entry.path().c_str(), &info) != 0 || !Remove(entry.path()))
                continue;
            ++removed;
            // Its mark, if it made one, goes with it.
            const fs::path mark = MarkOf(folder / m[1].str(), static_cast<std::uint64_t>(info.st_ino));
            if (::unlink(mark.c_str()) == 0)
                removedMarks.push_back(mark);
            // A temporary file reserved for it holds nothing the host was told of.
            const fs::path target = folder / m[1].str();
            if (kind == FolderKind::Temporary && std::regex_match(m[1].str(), TemporaryName()) && IsEmptyFile(target))
                removed += Remove(target) ? 1 : 0;
        } else if (std::regex_match(name, m, EarlierReceivingName())) {
            // Only gates wrote such names into image folders; in the temporary
            // folder only those beside a reserved temporary file are theirs.
            const fs::path target = folder / m[1].str();
            if (kind == FolderKind::Temporary && !std::regex_match(m[1].str(), TemporaryName()))
                continue;
            if (IsEmptyFile(target))
                removed += Remove(target) ? 1 : 0;
            removed += Remove(entry.path()) ? 1 : 0;
        }
    }
    // A mark listed before its receiving file was found.
    std::erase_if(marks, [&](const fs::path& mark) {
        return std::find(removedMarks.begin(), removedMarks.end(), mark) != removedMarks.end();
    });
    return removed;
}

}  // namespace

std::optional<ReceivingFile> CreateReceivingFile(const std::string& target)
{
    const fs::path path(target);
    std::string name = (path.parent_path() / ("." + path.filename().string() + ".gate-XXXXXX")).string();
    const int fd = CreateUniqueFile(name);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        ::close(fd);
        errno = error;
        return std::nullopt;
    }
    return ReceivingFile{name, fd};
}

PlaceResult PlaceReceivedFile(const std::string& received, const std::string& target)
{
    if (::renameat2(AT_FDCWD, received.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return PlaceResult::Placed;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system without an exclusive rename: a new link fails the same way
        // on an existing name.
        if (::link(received.c_str(), target.c_str()) == 0) {
            ::unlink(received.c_str());
            return PlaceResult::Placed;
        }
        error = errno;
    }
    if (error == EEXIST)
        return PlaceResult::TargetExists;
    LOG_ERROR("plain TCP gate: cannot rename " << received << " to " << target << ": " << std::strerror(error));
    return PlaceResult::Failed;
}

int RemoveDeadReceiverFiles(const fs::path& imageFolder, const fs::path& temporaryFolder,
                            std::vector<fs::path>* marksFound)
{
    std::vector<fs::path> ignored;
    std::vector<fs::path>& marks = marksFound != nullptr ? *marksFound : ignored;
    int removed = 0;
    std::error_code ec;
    if (!imageFolder.empty()) {
        removed += RemoveIn(imageFolder, FolderKind::Images, marks);
        for (const fs::directory_entry& entry : fs::directory_iterator(imageFolder, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                removed += RemoveIn(entry.path(), FolderKind::Images, marks);
    }
    if (!temporaryFolder.empty())
        removed += RemoveIn(temporaryFolder, FolderKind::Temporary, marks);
    return removed;
}
