#include "intake/storage/RecordedPlacement.h"

#include "intake/storage/CarriedRecord.h"
#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Attempts at locking the file at a target that other stores keep replacing.
constexpr int kLockAttempts = 100;
// How long a store waits for another one replacing the same file: as long as
// that one may wait for its record (GateNotify.h); a lock held longer (by
// another program) fails the store rather than freezing its association.
constexpr std::chrono::milliseconds kLockBound{60000};
constexpr std::chrono::milliseconds kLockPoll{5};

enum class LockWait { Bounded, Try };

// flock without blocking, tried again until `wait` allows no more; false when
// another holds the lock still (or the lock fails otherwise).
bool LockWithin(int fd, LockWait wait)
{
    const auto deadline = std::chrono::steady_clock::now() + kLockBound;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || wait == LockWait::Try ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLockPoll);
    }
    return true;
}

// The file a replacement would take the place of: open and locked (flock), so
// that no other replacer of the same target and no start's clean-up
// (ReceivingFile.h) touches it while it is kept, and closed (unlocked) with this.
struct EarlierFile {
    platform::UniqueFd descriptor;
    bool busy = false;  // another holds it, longer than the wait allows
    bool kept = false;  // it waits under the received file's name
};

// Locks the file at `target` that is there once the lock is held. Nothing is
// kept of a target that is missing, not a regular file, or empty (a name the
// control reserved for this very object): it holds no stored object.
void LockEarlierFile(const std::string& target, LockWait wait, EarlierFile& earlier)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        platform::UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {};
        if (!fd || ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_size == 0)
            return;
        if (!LockWithin(fd.Get(), wait)) {
            LOG_WARNING("gate: " << target << " is held by another store: " << std::strerror(errno));
            earlier.busy = true;
            return;
        }
        struct stat there {};
        if (::lstat(target.c_str(), &there) == 0 && there.st_ino == held.st_ino && there.st_dev == held.st_dev) {
            earlier.descriptor = std::move(fd);
            return;
        }
        // Replaced while this waited for its lock: the file there now.
    }
    LOG_WARNING("gate: " << target << " keeps being replaced; it is replaced without keeping it");
}

// Gives `received` the target's name, replacing what is there. An earlier file
// is kept under the name `received` (the two names exchanged) until the caller
// knows whether the replacement holds.
PlaceResult Replace(const std::string& received, const std::string& target, LockWait wait, EarlierFile& earlier)
{
    LockEarlierFile(target, wait, earlier);
    if (earlier.busy)
        return wait == LockWait::Try ? PlaceResult::TargetExists : PlaceResult::Failed;
    if (earlier.descriptor) {
        if (::renameat2(AT_FDCWD, received.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            earlier.kept = true;
            return PlaceResult::Placed;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            LOG_ERROR("gate: cannot place " << received << " at " << target << ": " << std::strerror(errno));
            return PlaceResult::Failed;
        }
        LOG_WARNING("gate: the file system of " << target
                                                << " cannot exchange names; the earlier file is not kept");
    }
    if (std::rename(received.c_str(), target.c_str()) != 0) {
        LOG_ERROR("gate: cannot rename " << received << " to " << target << ": " << std::strerror(errno));
        return PlaceResult::Failed;
    }
    return PlaceResult::Placed;
}

}  // namespace

PlaceResult PlaceRecorded(const std::string& received, const std::string& target, TargetRule rule,
                          PendingRecord& record, const std::function<bool()>& commit)
{
    EarlierFile earlier;
    PlaceResult placed = PlaceResult::Placed;
    if (rule == TargetRule::KeepExisting) {
        placed = PlaceReceivedFile(received, target);
        // A file placed without a record was never told of: the copy received
        // takes its place (unless a store of it is under way here).
        if (placed == PlaceResult::TargetExists && IsPlacedWithoutRecord(target)) {
            placed = Replace(received, target, LockWait::Try, earlier);
            if (placed == PlaceResult::Placed)
                LOG_WARNING("gate: " << target << " was placed without a record; replaced by the copy received");
        }
        if (placed == PlaceResult::TargetExists)
            LOG_WARNING("gate: " << target << " was stored meanwhile; the copy received is dropped");
    } else {
        placed = Replace(received, target, LockWait::Bounded, earlier);
    }
    if (placed != PlaceResult::Placed) {
        // The record first: a receiving file left alone is removed at the next start.
        record.Drop();
        ::unlink(received.c_str());
        return placed;
    }
    // A name that may not survive a power loss, or a file whose record cannot be
    // committed, goes again, before its record does: a resend then stores
    // and records it, rather than leaving a file the host is never told of.
    const bool durable = platform::SyncFolderOf(target);
    if (!durable)
        LOG_ERROR("gate: sync the folder of " << target << ": " << std::strerror(errno) << "; the file is dropped");
    if (durable && commit()) {
        // The earlier file goes only now (a process killed before leaves it
        // under a receiving file's name, which the next start removes).
        if (earlier.kept)
            ::unlink(received.c_str());
        return PlaceResult::Placed;
    }
    if (durable)
        LOG_ERROR("gate: the record of " << target << " cannot be written; the file is dropped");
    // The file first: a record, or a mark, of a file not in place is dropped at
    // the next start, where a placed file without them would never be recorded.
    // An earlier file takes its name back, as it was.
    if (!earlier.kept || std::rename(received.c_str(), target.c_str()) != 0) {
        if (earlier.kept)
            LOG_ERROR("gate: cannot put the earlier file " << target << " back: " << std::strerror(errno));
        ::unlink(target.c_str());
    }
    platform::SyncFolderOf(target);
    record.Drop();
    return PlaceResult::Failed;
}
