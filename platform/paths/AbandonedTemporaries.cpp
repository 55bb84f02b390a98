/*
 * Passes AbandonedFiles.cpp's clean-up a handler that removes an unlocked file only when it was
 * last modified before this process started. This spares a file a live writer has created with
 * mkstemp but not yet locked.
 */
#include "platform/paths/AbandonedTemporaries.h"

#include "platform/paths/AbandonedFiles.h"

#include <ctime>

#include <sys/file.h>

namespace platform {
namespace {

// When this process started (as near as its static initialisation).
const timespec kProcessStart = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// Compares modification time to the start time, seconds first and then nanoseconds. A file
// modified at start second 100, 200 ns, against a start at 100 s 500 ns, counts as older.
bool ChangedBeforeStart(const AbandonedFile& file)
{
    const timespec& changed = file.info.st_mtim;
    return changed.tv_sec < kProcessStart.tv_sec ||
           (changed.tv_sec == kProcessStart.tv_sec && changed.tv_nsec < kProcessStart.tv_nsec);
}

}  // namespace

bool LockWhileWriting(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

int RemoveAbandonedTemporaries(const std::filesystem::path& folder, const std::regex& pattern, const char* writer)
{
    return ClaimAbandonedFiles(folder, pattern, writer, ChangedBeforeStart);
}

int RemoveAbandonedTemporariesOnce(const std::filesystem::path& folder, const std::regex& pattern,
                                   const char* writer)
{
    // The writer's name doubles as the pattern key, so one scan runs per folder and writer
    // whatever pattern is passed.
    return ClaimAbandonedFilesOnce(folder, writer, pattern, writer, ChangedBeforeStart);
}

}  // namespace platform
