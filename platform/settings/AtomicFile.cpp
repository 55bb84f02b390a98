#include "platform/settings/AtomicFile.h"

#include "platform/paths/AbandonedTemporaries.h"
#include "platform/paths/DescriptorIo.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

Status ErrnoStatus(const std::string& what, int error)
{
    return Status::Error(what + ": " + std::strerror(error));
}

// The temporary file of a write into `folder`, created and locked while it is
// written; before the first in each folder, the ones a killed writer left there
// go. -1 (errno set) when it cannot be made.
int CreateTemporaryBeside(const std::filesystem::path& folder, std::string& tempName)
{
    static const std::regex kTemporaryName(R"(\.tmp-[A-Za-z0-9]{6})");
    RemoveAbandonedTemporariesOnce(folder, kTemporaryName, "file write");
    tempName = (folder / ".tmp-XXXXXX").string();
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd >= 0 && !LockWhileWriting(fd)) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempName.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string tempName;
    const int fd = CreateTemporaryBeside(folder, tempName);
    if (fd < 0)
        return ErrnoStatus("create temporary file in " + folder.string(), errno);

    auto fail = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(tempName.c_str());
        return ErrnoStatus(what + " " + tempName, error);
    };

    struct stat existing {};
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0)
        return fail("set mode of", errno);

    errno = 0;
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        return fail("write", errno != 0 ? errno : EIO);  // a write that took nothing leaves errno alone
    if (::fsync(fd) != 0)
        return fail("flush", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        return ErrnoStatus("close " + tempName, error);
    }
    if (::rename(tempName.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        return ErrnoStatus("replace " + file.string(), error);
    }
    return Status::Ok();
}

bool SyncFolderOf(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace platform
