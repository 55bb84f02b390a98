#pragma once
// Replaces a file's contents all at once: the bytes go to a temporary file in the same
// folder, are flushed to disk and renamed over the target, so a reader or a crash sees
// the old file or the new one, never a part. Any thread; failures are a Status and
// leave the old file and no temporary file behind. A temporary file (".tmp-XXXXXX")
// is locked while it is written; one that a killed writer left is removed before
// this process first writes into its folder. Also the folder sync for files
// renamed into place by their writers.

#include "platform/core/Status.h"

#include <filesystem>
#include <string_view>

namespace platform {

// The target keeps its permission bits when it exists; a new file gets 0644.
// The folder must exist.
Status WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Makes the folder entry that names `file` durable (the folder is synced), for a
// file written, synced and renamed into place piece by piece. False when the folder
// cannot be opened or synced.
bool SyncFolderOf(const std::filesystem::path& file);

}  // namespace platform
