#include "platform/paths/AbandonedTemporaries.h"

#include "platform/core/Log.h"

#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// When this process started (as near as its static initialisation).
const timespec kProcessStart = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool ChangedBeforeStart(const struct stat& info)
{
    const timespec& changed = info.st_mtim;
    return changed.tv_sec < kProcessStart.tv_sec ||
           (changed.tv_sec == kProcessStart.tv_sec && changed.tv_nsec < kProcessStart.tv_nsec);
}

// Removes the file when it is a regular file no process holds locked and older
// than this process. The lock is held across the unlink, so a writer cannot take
// the file meanwhile.
bool RemoveIfAbandoned(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool abandoned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ChangedBeforeStart(info) &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = abandoned && ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool LockWhileWriting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

int RemoveAbandonedTemporaries(const fs::path& folder, const std::regex& pattern, const char* writer)
{
    int removed = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, pattern) || !RemoveIfAbandoned(entry.path()))
            continue;
        LOG_WARNING(writer << ": removed " << entry.path().string() << ", left by a write that did not finish");
        ++removed;
    }
    return removed;
}

int RemoveAbandonedTemporariesOnce(const fs::path& folder, const std::regex& pattern, const char* writer)
{
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> done;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    {
        std::lock_guard lock(mutex);
        if (!done.emplace((ec ? folder : absolute).lexically_normal().string(), writer).second)
            return 0;
    }
    return RemoveAbandonedTemporaries(folder, pattern, writer);
}

}  // namespace platform
