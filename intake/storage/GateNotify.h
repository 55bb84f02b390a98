#pragma once
// How gate workers reach the storage control that owns their gate: the control's
// naming and recording run on its own thread, one object at a time, under the
// library's one process-wide mutex. Both are sent: the worker waits for the path,
// and for the record of a stored object before it answers success. Any thread
// may call the Notify functions; they fail (nullopt/false) when the control is
// gone or does not answer in time.

#include "intake/storage/ObjectRecord.h"
#include "intake/storage/PendingRecord.h"
#include "platform/loop/CallTarget.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// What a gate needs of its control. Called on the control's thread only.
class IGateOwner {
public:
    virtual ~IGateOwner() = default;
    // Chooses the target file of an arriving object: writes it into the record's
    // path (GBK) and returns it as a UTF-8 path, or nullopt when it cannot be named.
    virtual std::optional<std::string> NameObject(ObjectRecord& record) = 0;
    // Keeps the record of a stored object for the host (a new record file);
    // false when it could not be written.
    virtual bool RecordObject(const ObjectRecord& record) = 0;
    // Recording in two steps, for a receiver that places its file itself: the
    // record is written as pending before the file (inode `fileInode`) takes its
    // name, and committed once it has. A pending record left by a receiver that
    // died is completed or dropped when the control starts (PendingRecord.h).
    // nullopt / false when the record cannot be written.
    virtual std::optional<PendingRecord> PrepareRecord(const ObjectRecord& record, std::uint64_t fileInode) = 0;
    virtual bool CommitRecord(PendingRecord& pending) = 0;
};

// The owner's address for workers: the pointer is used only inside calls the
// CallTarget delivers, i.e. while the owner lives.
struct GateOwnerLink {
    platform::CallTarget target;
    IGateOwner* owner = nullptr;
};

// The library's one process-wide mutex, held while a worker waits for its control.
std::mutex& KelvaneMutex();

std::optional<std::string> NotifyNameObject(const GateOwnerLink& link, ObjectRecord& record);
// Has the control write the record; false when it could not, or the control is
// gone or did not answer in time.
bool NotifyObjectStored(const GateOwnerLink& link, const ObjectRecord& record);
