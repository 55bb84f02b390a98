#pragma once
// A new file written through a stdio stream and put over its target only by
// Commit, so a failed or half-done write never replaces what the target held
// (and a target that is also being read from stays readable). The file is the
// file shell's writer file (platform/paths/WriterFile.h): born unnamed and
// locked in the target's folder, named (".shell-XXXXXX") only under its lock
// and renamed over the target while still locked, so no other process's
// clean-up can take it while it is written. What killed writers left in a
// folder (their hidden names, and those of earlier versions,
// ".<target name>.shell-XXXXXX") goes before this process first writes there.
// Destroying it uncommitted drops the file. One thread per object.

#include "platform/core/Status.h"
#include "platform/paths/WriterFile.h"

#include <cstdio>
#include <filesystem>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the file in the target's folder; fails when the folder is missing
    // or not writable, or when the target exists and this process could not open
    // it for writing. A symbolic link is followed: its final target is what gets
    // replaced, the link stays.
    platform::Status Create(const std::filesystem::path& target);

    // The stream to write the new contents through (buffered 64 KiB); null
    // before Create.
    std::FILE* Stream() const { return m_stream; }

    // Flushes the stream and renames the file over the target, durable as asked:
    // Synced (the file, then its folder), FileOnly (the writer syncs the folder
    // itself, after a batch), NotSynced (still all or nothing, but a crash soon
    // after may lose it). A new target gets 0666 less the umask; an existing one
    // keeps its owner, group and mode (failing when they cannot be kept).
    platform::Status Commit(platform::Durability durability = platform::Durability::Synced);

private:
    platform::WriterFile m_file;
    std::filesystem::path m_target;
    std::FILE* m_stream = nullptr;
};
