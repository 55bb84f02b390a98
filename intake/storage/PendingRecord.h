#pragma once
// The record of a received object, written before the object's file takes its
// name, so that no kill between placing the file and recording it can leave the
// file without its record. The record waits in the record folder under a hidden
// name of its own, ".unrecorded-<inode>-XXXXXX" (the inode of the received file
// it stands for), locked (flock) by its writer, which the host's GetFile never
// takes. Committing gives it a numbered record name (a second link), then drops
// the hidden name. A writer that died leaves it unlocked; the control completes
// such records when it starts (CompletePendingRecords): recorded once when the
// file it stands for is in place, else dropped. Both gates record this way
// (RecordedPlacement.h). Write and drop on any thread; Commit and
// CompletePendingRecords on the thread that owns the counter (the control's);
// failures are logged.

#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"

#include <cstdint>
#include <filesystem>
#include <optional>

class PendingRecord {
public:
    // Writes `record` (its file path set) as a pending record in `folder` and
    // syncs it; `fileInode` is the inode of the received file, which keeps it
    // when renamed into place. nullopt when it cannot be written.
    static std::optional<PendingRecord> Write(const std::filesystem::path& folder, const ObjectRecord& record,
                                              std::uint64_t fileInode);

    PendingRecord(PendingRecord&& other) noexcept;
    PendingRecord& operator=(PendingRecord&&) = delete;
    PendingRecord(const PendingRecord&) = delete;
    PendingRecord& operator=(const PendingRecord&) = delete;
    // A record never committed is dropped.
    ~PendingRecord();

    // Gives the record the first free numbered name in its folder; false when it
    // cannot (the record stays pending until dropped).
    bool Commit(const NumberedName& name, long& counter);

private:
    PendingRecord(std::filesystem::path path, int descriptor) : m_path(std::move(path)), m_fd(descriptor) {}

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// Completes or drops the pending records in `folder` that no live writer holds:
// one whose numbered link was already made is dropped; one whose file is in
// place (the same inode at the record's path) gets its numbered name; any other
// is dropped. Returns how many records were completed.
int CompletePendingRecords(const std::filesystem::path& folder, const NumberedName& name, long& counter);
