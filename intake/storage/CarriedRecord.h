#pragma once
// A record carried by the received file itself: the record's bytes as an
// extended attribute of the file, and a mark, a second name of the same inode
// beside the target (".<name>.unrecorded-<inode>"). Both are made before the
// file's sync, which writes the data, the inode and its attribute; the folder
// sync after the file takes its name makes the name and the mark durable
// together. The record in the record folder can then be written without a sync
// of its own: while the mark stays, the control can make the record again at its
// start (CompleteMarkedRecords). The mark goes when the host has taken the
// record (RemoveMarkOf), or with the file when the object is not stored. A file
// system that refuses the attribute or the mark is answered false, and the
// caller keeps a synced pending record instead (PendingRecord.h). Any thread;
// failures are logged.

#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The mark of the file with inode `inode` received for `target`.
std::filesystem::path MarkOf(const std::filesystem::path& target, std::uint64_t inode);

// True when `name` (a file name) is a mark.
bool IsMarkName(const std::string& name);

// Sets `record` as the attribute of the open file `descriptor` (inode `inode`)
// received for `target`, and makes its mark. False (with nothing of either left)
// when the file system refuses either.
bool CarryRecord(int descriptor, std::uint64_t inode, const std::filesystem::path& target,
                 const std::array<char, ObjectRecord::kSize>& record);

// At start, for the marks in `folders` (beside the images) that no live
// receiver holds (platform/paths/AbandonedFiles.h): one whose file is in place
// (the same inode at its record's path) stands for one record; any other goes.
// Records in `recordFolder` with the same bytes are counted, and as many
// records are made as such marks exceed them. Returns how many records were made.
int CompleteMarkedRecords(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& recordFolder,
                          const NumberedName& name, long& counter);

// True when the file at `target` carries a record but has no mark: it was
// placed and made durable, and its mark's name lost before the folder's sync (a
// power loss on a file system that does not write a new name of an inode with
// that inode's sync). No record is ever made for such a file, so a gate that
// keeps existing targets takes a resend of it as new (a record taken by the host
// leaves its file without the attribute, RemoveMarkOf).
bool IsPlacedWithoutRecord(const std::filesystem::path& target);

// Removes the mark of a record the host has taken, and the record's attribute
// from the file it marks (so the file is not taken for one placed without a
// record): the mark of the file at the
// record's path when that file carries these bytes, else a mark beside it that
// carries them. Nothing when there is none.
void RemoveMarkOf(const std::array<char, ObjectRecord::kSize>& record);
