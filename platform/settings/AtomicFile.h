#pragma once
// Replaces a file's contents all at once, through the writers' file layer
// (platform/paths/WriterFile.h): the bytes go to an unnamed, locked file in the
// same folder, are synced, renamed over the target, and the folder is synced,
// so a reader or a crash sees the old file or the new one, never a part, and
// success means the new one will outlast a power loss. The hidden name the file
// takes for the rename is ".tmp-XXXXXX"; the ones a killed writer left go before
// this process first writes into a folder. Any thread; failures are a Status and
// leave the old file and no file of ours behind.

#include "platform/core/Status.h"
#include "platform/paths/WriterFile.h"

#include <filesystem>
#include <string_view>

namespace platform {

// The target keeps its mode when it exists; a new file gets 0666 less the umask
// (Shared), or 0600 (Private: a file that holds secrets, also when it existed
// with another mode). The folder must exist.
Status WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                           FileAccess access = FileAccess::Shared);

}  // namespace platform
