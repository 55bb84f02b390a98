#pragma once
// A new file written through a stdio stream into a temporary file beside its target
// and renamed over the target only by Commit, so a failed or half-done write never
// replaces what the target held (and a target that is also being read from stays
// readable). Destroying it uncommitted removes the temporary file. The temporary
// file (".<target name>.shell-XXXXXX") is locked while it is written; the ones a
// killed writer left are removed before this process first writes into their
// folder. One thread per object.

#include "platform/core/Status.h"

#include <cstdio>
#include <filesystem>
#include <sys/types.h>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file in the target's folder; fails when the folder is
    // missing or not writable, or when the target exists and this process could
    // not open it for writing. A symbolic link is followed: its final target is
    // what gets replaced, the link stays.
    platform::Status Create(const std::filesystem::path& target);

    std::FILE* Stream() const { return m_stream; }

    // Flushes, syncs (unless syncData is false) and closes the stream, then
    // renames the temporary file over the target. A new target gets mode 0644, an
    // existing one keeps its owner, group and mode (failing when they cannot be
    // kept). Without the sync the replacement is still all or nothing, but a crash
    // soon after may lose it where the file system does not write a file's data
    // before a rename over another file.
    platform::Status Commit(bool syncData = true);

private:
    void Discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_stream = nullptr;
    bool m_existing = false;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_mode = 0644;
};
