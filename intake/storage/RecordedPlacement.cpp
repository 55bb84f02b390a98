#include "intake/storage/RecordedPlacement.h"

#include "platform/core/Log.h"
#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

PlaceResult PlaceRecorded(const std::string& received, const std::string& target, TargetRule rule,
                          PendingRecord& record, const std::function<bool()>& commit)
{
    PlaceResult placed = PlaceResult::Placed;
    if (rule == TargetRule::KeepExisting) {
        placed = PlaceReceivedFile(received, target);
    } else if (std::rename(received.c_str(), target.c_str()) != 0) {
        LOG_ERROR("gate: cannot rename " << received << " to " << target << ": " << std::strerror(errno));
        placed = PlaceResult::Failed;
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
    if (durable && commit())
        return PlaceResult::Placed;
    if (durable)
        LOG_ERROR("gate: the record of " << target << " cannot be written; the file is dropped");
    // The file first: a record, or a mark, of a file not in place is dropped at
    // the next start, where a placed file without them would never be recorded.
    ::unlink(target.c_str());
    platform::SyncFolderOf(target);
    record.Drop();
    return PlaceResult::Failed;
}
