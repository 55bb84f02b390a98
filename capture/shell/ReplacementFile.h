#pragma once
// A new file written through a stdio stream into a temporary file beside its target
// and renamed over the target only by Commit, so a failed or half-done write never
// replaces what the target held (and a target that is also being read from stays
// readable). Destroying it uncommitted removes the temporary file. One thread.

#include "platform/core/Status.h"

#include <cstdio>
#include <filesystem>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file in the target's folder; fails when the folder is
    // missing or not writable.
    platform::Status Create(const std::filesystem::path& target);

    std::FILE* Stream() const { return m_stream; }

    // Flushes, syncs and closes the stream, then renames the temporary file over
    // the target. A new target gets mode 0644, an existing one keeps its mode.
    platform::Status Commit();

private:
    void Discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_stream = nullptr;
};
