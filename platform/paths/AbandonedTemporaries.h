#pragma once
// The clean-up as writers that lock their temporary file after creating it
// call it (mkstemp, then LockWhileWriting): the judge is AbandonedFiles.h's
// (a file no process holds locked), with one guard more for the instant
// between such a writer's creating and locking its file: a file changed
// after this process started is left alone. File times are coarse, so that
// guard does not cover a file made just before or as this process started:
// writers move onto WriterFile.h, whose files are locked before they have a
// name, and this goes with the last of them. Any thread.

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
