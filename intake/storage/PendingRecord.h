#pragma once
// The record of a received object, made durable before the object's file takes
// its name, so that no kill or power loss between placing the file and recording
// it can leave the file without its record. Where the file system lets the
// received file carry it (CarriedRecord.h: an attribute and a mark, written by
// the file's own sync), the record is carried and written to the record folder
// only when committed, without a sync of its own. Elsewhere the record waits in
// the record folder, written and synced, then named ".unrecorded-<inode>-XXXXXX"
// (the inode of the received file it stands for): a writer's file
// (platform/paths/WriterFile.h), locked by its writer before it has a name,
// which the host's GetFile never takes. Committing gives the record a numbered
// record name (a second link of its hidden name; a carried record is written
// and named so when committed), then drops the hidden name. A writer that died
// leaves its hidden name unlocked; the control completes such records when it
// starts (CompletePendingRecords, judged by platform/paths/AbandonedFiles.h):
// recorded once when the file it stands for is in place, else dropped. Both
// gates record this way (RecordedPlacement.h). Write and drop on any thread;
// Commit and CompletePendingRecords on the thread that owns the counter (the
// control's); failures are logged.

#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"
#include "intake/storage/RecordFileReserve.h"
#include "platform/paths/WriterFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

enum class RecordSync {
    Synced,    // the record is the object's only durable trace until committed
    Unsynced,  // something else makes it again when lost (the mark of a carried record)
};

class PendingRecord {
public:
    // Writes `record` (its file path set) as a pending record in `folder`:
    // synced, then named by its hidden name (unless `sync` says otherwise: then
    // it is named only when committed); `fileInode` is the inode of the
    // received file, which keeps it when renamed into place. Written into
    // `reserved` (an empty file made ahead in `folder`) when given, else into a
    // file created now. nullopt when it cannot be written.
    static std::optional<PendingRecord> Write(const std::filesystem::path& folder, const ObjectRecord& record,
                                              std::uint64_t fileInode, RecordSync sync = RecordSync::Synced,
                                              std::optional<platform::WriterFile> reserved = std::nullopt);

    // The record of the received file open as `descriptor`, to be placed at
    // `target`: carried by the file when its file system allows (made durable by
    // the file's sync, which must follow), else written as above. nullopt when
    // neither can be done.
    static std::optional<PendingRecord> Prepare(const std::filesystem::path& folder, const ObjectRecord& record,
                                                int descriptor, const std::string& target);

    PendingRecord(PendingRecord&& other) noexcept;
    PendingRecord& operator=(PendingRecord&&) = delete;
    PendingRecord(const PendingRecord&) = delete;
    PendingRecord& operator=(const PendingRecord&) = delete;
    // A record never committed is dropped.
    ~PendingRecord();

    // Gives the record the first free numbered name in its folder (a carried
    // record is written there first, into a file of `reserve` when one waits);
    // false when it cannot (the record stays pending until dropped).
    bool Commit(const NumberedName& name, long& counter, RecordFileReserve* reserve = nullptr);

    // Drops a record never committed now (its hidden name, under its lock, or
    // the mark of a carried one): a store that failed leaves nothing of it.
    void Drop();

private:
    PendingRecord() = default;

    // Pending in the record folder (written, not committed yet).
    platform::WriterFile m_file;
    // Carried by the received file.
    std::filesystem::path m_mark;
    std::filesystem::path m_folder;
    std::optional<ObjectRecord> m_record;
    std::uint64_t m_inode = 0;
    bool m_committed = false;
};

// Completes or drops the pending records in `folder` that no live writer holds
// (platform/paths/AbandonedFiles.h): one whose numbered link was already made
// (as earlier builds committed) is dropped; one whose file is in
// place (the same inode at the record's path) gets its numbered name; any other
// is dropped. Returns how many records were completed.
int CompletePendingRecords(const std::filesystem::path& folder, const NumberedName& name, long& counter);
