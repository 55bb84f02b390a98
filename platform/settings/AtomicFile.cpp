/*
 * Clears leftovers of the "tmp" tag from the target folder once. It then creates a WriterFile
 * there, writes the bytes and replaces the target by name, stopping at the first step that fails.
 */
#include "platform/settings/AtomicFile.h"

#include "platform/paths/AbandonedFiles.h"

namespace platform {

Status WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, FileAccess access)
{
    static constexpr const char* kTag = "tmp";
    static const std::regex kHiddenName = HiddenNamePattern(kTag);
    // A bare file name has no parent, so the current folder is used.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    ClaimAbandonedFilesOnce(folder, kTag, kHiddenName, "file write");
    WriterFile written;
    Status status = written.Create(folder, kTag, access);
    if (status.ok())
        status = written.Write(bytes);
    if (status.ok())
        status = written.Replace(file.filename().string());
    return status;
}

}  // namespace platform
