/*
 * Scans one folder for files a writer left behind and claims each one by taking its flock itself.
 * It looks only at dot names that are birth names or match the caller's pattern. Each candidate is
 * opened without blocking and locked with a non-blocking exclusive flock, then checked by device
 * and inode to be still the file its name names. It is then handed to the handler, or removed
 * while still under the lock. The Once variant keeps a process-wide set of (folder, key) pairs, so
 * each folder and pattern is scanned at most once.
 */
#include "platform/paths/AbandonedFiles.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Lets unique_ptr close the directory stream on every return from ClaimAbandonedFiles.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Built once on first call (function-local static, so thread-safe initialisation). Used with
// regex_match, so the whole name must be ".born-" followed by exactly six letters or digits.
const std::regex& BirthName()
{
    static const std::regex pattern(R"(\.born-[A-Za-z0-9]{6})");
    return pattern;
}

bool OlderThanBirthAge(const struct stat& info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds from the file's status-change time to now. A file changed 700 s ago gives 700
    // s, which is more than the 600 s of kBirthNameAge, so it is old enough.
    const auto age = std::chrono::seconds(now.tv_sec - info.st_ctim.tv_sec);
    return age > kBirthNameAge;
}

// The file `name` in the folder `dirFd` when no process holds it: opened, locked
// by us, and still the file the name names. Empty otherwise.
UniqueFd ClaimIfAbandoned(int dirFd, const char* name, struct stat& info)
{
    // O_NONBLOCK keeps a FIFO under a matching name from stalling the open, and O_NOFOLLOW refuses
    // a symlink. LOCK_NB makes a live writer's lock fail the flock at once rather than wait for
    // it.
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    // The writer may have renamed its file into place and let it go between our
    // open and our lock: its old name is gone, or names another file by now.
    struct stat named {};
    // The name must still lead to the same device and inode as the descriptor now locked;
    // otherwise the locked file is no longer the file this name stands for.
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino)
        return UniqueFd();
    return fd;
}

}  // namespace

UniqueFd ClaimIfAbandoned(const fs::path& path, struct stat& info)
{
    // A bare name such as "x.tmp" has an empty parent, so it is looked up in ".".
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return UniqueFd();
    // The folder descriptor closes on return, but the returned descriptor keeps the lock until the
    // caller closes it.
    return ClaimIfAbandoned(dir.Get(), path.filename().c_str(), info);
}

std::regex HiddenNamePattern(const std::string& tag)
{
    std::string escaped;
    for (const char c : tag) {
        // Regex metacharacters in the tag are escaped, so tag "a.b" gives \.a\.b-[A-Za-z0-9]{6},
        // and the dot matches only a dot.
        if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return std::regex(R"(\.)" + escaped + R"(-[A-Za-z0-9]{6})");
}

int ClaimAbandonedFiles(const fs::path& folder, const std::regex& pattern, const char* writer,
                        const AbandonedFileHandler& handler)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // Writers' names all begin with '.'. DT_UNKNOWN entries are kept because some file systems
        // do not report the type; ClaimIfAbandoned checks S_ISREG itself.
        if (name[0] != '.' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        // Birth names are taken whatever the caller's pattern, because any writer may have left
        // one.
        const bool birth = std::regex_match(name, BirthName());
        if (!birth && !std::regex_match(name, pattern))
            continue;
        struct stat info {};
        const UniqueFd fd = ClaimIfAbandoned(dirFd, name, info);
        // A birth name needs age as well as no lock, since a writer holds one unlocked for an
        // instant.
        if (!fd || (birth && !OlderThanBirthAge(info)))
            continue;
        const fs::path path = folder / name;
        // Birth names go without asking the handler, and a handler returning false keeps the file.
        // The fd closes at the end of this pass, which releases the lock.
        const bool remove = birth || !handler || handler(AbandonedFile{path, fd.Get(), info});
        // Still under our lock: no writer has the file meanwhile.
        if (remove && ::unlinkat(dirFd, name, 0) == 0) {
            LOG_WARNING(writer << ": removed " << path.string() << ", left by a write that did not finish");
            ++removed;
        }
    }
    return removed;
}

int ClaimAbandonedFilesOnce(const fs::path& folder, const std::string& patternKey, const std::regex& pattern,
                            const char* writer, const AbandonedFileHandler& handler)
{
    // Shared by all threads and callers for the life of the process.
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> done;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    {
        std::lock_guard lock(mutex);
        // The key is the normalised absolute path, so "a/../b" and "b" count as one folder; when
        // absolute() fails, the folder as given is used. The pair is recorded before the scan
        // runs, so a concurrent second caller gets 0 even while the first is still scanning.
        if (!done.emplace((ec ? folder : absolute).lexically_normal().string(), patternKey).second)
            return 0;
    }
    return ClaimAbandonedFiles(folder, pattern, writer, handler);
}

}  // namespace platform
