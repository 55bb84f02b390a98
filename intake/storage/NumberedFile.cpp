/*
 * Gives a file the first free numbered name in a folder, counting up from the caller's counter,
 * without replacing any file that already holds a name. ReserveNumberedFile creates a new file
 * under a hidden name and links it to a numbered one through LinkNumberedFile. MoveNumberedFile
 * renames an existing file the same way, and falls back to LinkNumberedFile plus an unlink where
 * there is no exclusive rename. The counter ends one past every name found taken or used, so the
 * next call starts beyond them.
 */
#include "intake/storage/NumberedFile.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/paths/WriterFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// After this many taken names in a row, the search ends with nullopt and logs nothing.
constexpr int kMaxAttempts = 100000;  // names taken in a row before giving up
}  // namespace

std::optional<NumberedReservation> ReserveNumberedFile(const std::filesystem::path& folder,
                                                       const NumberedName& name, long& counter)
{
    platform::WriterFile file;
    platform::Status made = file.Create(folder, kReservationTag);
    // GiveHiddenName runs only after a successful Create, and may itself set `made` to a failure,
    // which the next check catches.
    const std::filesystem::path hidden = made.ok() ? file.GiveHiddenName(&made) : std::filesystem::path();
    if (!made.ok()) {
        LOG_WARNING("reserve a name in " << folder.string() << ": " << made.text());
        return std::nullopt;
    }
    std::optional<std::filesystem::path> path = LinkNumberedFile(folder, name, counter, hidden);
    if (!path)
        return std::nullopt;  // dropped, its hidden name removed under its lock
    // The numbered name is the file's only one from now on, still locked.
    NumberedReservation reservation{*path, file.Release()};
    ::unlink(hidden.c_str());
    return reservation;
}

std::optional<std::filesystem::path> LinkNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::filesystem::path path = folder / name(counter);
        int rc = ::link(file.c_str(), path.c_str());
        // The counter skips taken names as well as the one used: with counter 7 and names 7 and 8
        // taken, the file gets 9 and the counter ends at 10.
        if (rc == 0 || errno == EEXIST)
            ++counter;
        if (rc == 0)
            return path;
        if (errno != EEXIST) {
            LOG_WARNING("create " << path.string() << ": " << std::strerror(errno));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> MoveNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::filesystem::path path = folder / name(counter);
        // With RENAME_NOREPLACE, a taken name fails with EEXIST instead of being overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            ++counter;
            return path;
        }
        if (errno == EEXIST) {
            ++counter;
            continue;
        }
        // These errors stand for an exclusive rename the system does not offer; any other error
        // ends the move.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            LOG_WARNING("move " << file.string() << " to " << path.string() << ": " << std::strerror(errno));
            return std::nullopt;
        }
        // No exclusive rename here: a new link fails the same way on a taken name.
        std::optional<std::filesystem::path> linked = LinkNumberedFile(folder, name, counter, file);
        // The source name is removed only after the link succeeds; if removing it fails, nullopt
        // is returned although the file already holds the numbered name.
        if (linked && ::unlink(file.c_str()) != 0) {
            LOG_WARNING("remove " << file.string() << " (now " << linked->string() << "): " << std::strerror(errno));
            return std::nullopt;
        }
        return linked;
    }
    return std::nullopt;
}
