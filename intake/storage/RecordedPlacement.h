#pragma once
// The last steps of storing a received object, shared by both gates: the received
// file (whole, synced, its record already made durable, PendingRecord.h)
// takes the target's name, the folder's entry is synced, and the record is
// committed. A process killed at any step leaves the file placed with its record
// pending (carried by the file, or in the record folder), which the control
// completes at its next start, or not placed and the record dropped: never a
// placed file without a record, nor a record of a file not placed. A step that
// fails takes the placed file away again, so that a failure leaves nothing of
// the object. A file the received one replaces waits under the received file's
// name (the two names exchanged, the earlier file locked) until the record is
// committed: a failure puts it back as it was, a process killed before leaves it
// to the next start's clean-up of receiving files (ReceivingFile.h), with the new
// file placed and its record made then. Any thread (commit runs where the caller
// needs it); failures are logged.

#include "intake/storage/PendingRecord.h"
#include "intake/storage/ReceivingFile.h"

#include <functional>
#include <string>

enum class TargetRule {
    // An existing target is never replaced (TargetExists), unless it was placed
    // without a record (CarriedRecord.h) and no store of it is under way.
    KeepExisting,
    // The received file replaces the target; stores replacing one target take
    // turns (the earlier file's lock, waited for up to 60 s, then Failed).
    Replace,
};

// Places `received` at `target` and calls `commit` (`record` takes its numbered
// name). Placed when the object is stored and recorded; TargetExists
// (KeepExisting only) or Failed leave the target as it was (an earlier file
// replaced is put back) and `record` dropped. The name `received` is gone in
// every case (the caller's descriptor, and its lock, stay open).
PlaceResult PlaceRecorded(const std::string& received, const std::string& target, TargetRule rule,
                          PendingRecord& record, const std::function<bool()>& commit);
