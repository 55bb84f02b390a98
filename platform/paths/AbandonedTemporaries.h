#pragma once
// Temporary files of writers that write beside a target and rename into place:
// each writer names its files after a pattern of its own and holds an exclusive
// flock on its file while it writes (LockWhileWriting). A writer killed midway
// leaves its file unlocked; RemoveAbandonedTemporaries removes, in one folder,
// the regular files whose whole name matches the writer's pattern, that no
// process holds locked and that were last changed before this process started
// (a file a live writer has just made and not locked yet is newer). Writers
// call it at their start, or before their first write into a folder
// (RemoveAbandonedTemporariesOnce). Any thread.

#include <filesystem>
#include <regex>

namespace platform {

// Takes the writer's lock on its new temporary file; false (errno set) when it
// cannot.
bool LockWhileWriting(int fd);

// Removes the abandoned temporary files of `pattern` in `folder` (not below it),
// logging each with the writer's name; how many went.
int RemoveAbandonedTemporaries(const std::filesystem::path& folder, const std::regex& pattern, const char* writer);

// The same, done once per folder and writer in this process.
int RemoveAbandonedTemporariesOnce(const std::filesystem::path& folder, const std::regex& pattern,
                                   const char* writer);

}  // namespace platform
