#pragma once
// How gate workers reach the storage control that owns their gate: the control's
// naming and recording run on its own thread, one object at a time, under the
// library's one process-wide mutex. Both are sent: the worker waits for the path,
// and for the record of a stored object to be committed before it answers
// success. Any thread may call the Notify functions; they fail (nullopt/false)
// when the control is gone or does not answer in time.

#include "intake/storage/ObjectRecord.h"
#include "intake/storage/PendingRecord.h"
#include "platform/core/UniqueFd.h"
#include "platform/loop/CallTarget.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// What a gate needs of its control. Called on the control's thread only.
class IGateOwner {
public:
    virtual ~IGateOwner() = default;
    // Chooses the target file of an arriving object: writes it into the record's
    // path (GBK) and returns it as a UTF-8 path, or nullopt when it cannot be named.
    // A temporary file reserved for it (NumberedFile.h) is held locked by
    // `reservation` when given, until the receiver is done with the name.
    virtual std::optional<std::string> NameObject(ObjectRecord& record,
                                                  platform::UniqueFd* reservation = nullptr) = 0;
    // The folder records are written to; nullopt when there is none.
    virtual std::optional<std::filesystem::path> RecordFolder() const = 0;
    // Recording in two steps, for a receiver that places its file itself: the
    // record is prepared for the received file (open as `descriptor`, to be
    // placed at `target`) before the file's sync and its name, and committed once
    // it has its name. A record left by a receiver that died is completed or
    // dropped when the control starts (PendingRecord.h). nullopt / false when the
    // record cannot be made.
    virtual std::optional<PendingRecord> PrepareRecord(const ObjectRecord& record, int descriptor,
                                                       const std::string& target) = 0;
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

// Where an arriving object goes and where its record is written, from one call.
struct NamedObject {
    std::string path;                   // the target file (UTF-8)
    std::filesystem::path recordFolder;  // for its pending record, written by the worker
    platform::UniqueFd reservation;     // the temporary file reserved at `path`, locked
};
// nullopt when the control names no file or has no record folder.
std::optional<NamedObject> NotifyNameObject(const GateOwnerLink& link, ObjectRecord& record);
// Has the control commit a pending record (its numbered name, the control's
// counter); false when it could not, or the control is gone or did not answer in
// time.
bool NotifyCommitRecord(const GateOwnerLink& link, PendingRecord& pending);
