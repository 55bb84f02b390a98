#pragma once
// Where the running program lives: the folder of its executable, the folder its
// settings and data are kept under. Any thread may call; the override is guarded.
// Never fails: when the executable cannot be found the current folder is used.

#include <filesystem>
#include <optional>

namespace platform {

// The program folder, in this order: the override set by SetProgramFolder, the
// environment variable PROGRAM_FOLDER when set and not empty, the folder of
// /proc/self/exe. Installs whose program folder is not writable point
// PROGRAM_FOLDER elsewhere; tests use the setter.
std::filesystem::path ProgramFolder();

// Replaces the program folder for this process (tests); nullopt removes the override.
void SetProgramFolder(std::optional<std::filesystem::path> folder);

// The data folder below the program folder: ProgramFolder() / "data".
std::filesystem::path DataFolder();

}  // namespace platform
