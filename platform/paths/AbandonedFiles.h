#pragma once
// The one judge of "is this writer's file still alive". A writer holds an
// exclusive flock on its file from before the file has a name until it is done
// with it (WriterFile.h); a file of a writer's name pattern that no process
// holds locked was left by a writer that died. The clean-up opens each such
// name, takes the lock itself (so no writer can take the file meanwhile),
// checks that the name still names the file it locked, and hands it to the
// caller's handler, or removes it. No file time is trusted: a live writer's
// file is never taken however new or old it looks. Birth names
// (".born-XXXXXX", where the file system makes no unnamed files) are the one
// exception: a writer holds such a name unlocked for the instant between
// making and locking it, so one is removed only when older than
// kBirthNameAge as well. Any thread.
//
// The states of a writer's file, and what a clean-up does with each:
//   unnamed, locked (being written)       nothing to see
//   birth name, not yet locked            left alone (younger than kBirthNameAge)
//   hidden name, locked (writer alive)    left alone
//   hidden name, unlocked (writer died)   handed to the handler, else removed
//   target name (done)                    not the clean-up's: not its pattern

#include "platform/core/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <sys/stat.h>

namespace platform {

// How long a birth name may stand unlocked before it counts as abandoned.
inline constexpr std::chrono::minutes kBirthNameAge{10};

// A writer's file found abandoned, locked by the clean-up while its handler runs.
struct AbandonedFile {
    std::filesystem::path path;
    int fd = -1;  // open for reading; the clean-up's, closed after the handler
    struct stat info {};
};

// What a writer does with a file of its own found abandoned; true when the file
// is to be removed (the clean-up then removes its name, still holding its lock).
using AbandonedFileHandler = std::function<bool(const AbandonedFile&)>;

// The hidden names a writer's files take for `tag` (WriterFile.h): "." + tag +
// "-" + six letters or digits. The tag is taken literally.
std::regex HiddenNamePattern(const std::string& tag);

// The one file at `path`, of any name, when no process holds it locked: open
// for reading and locked by the caller until the descriptor is closed, and
// still the file its name names (its status in `info`). Empty otherwise. For
// writers whose files wait locked under names of their own (not hidden names),
// judged one at a time.
UniqueFd ClaimIfAbandoned(const std::filesystem::path& path, struct stat& info);

// Finds, in `folder` (not below it), the files whose whole name matches
// `pattern` that no process holds locked, and hands each to `handler` (nullptr:
// removes each); abandoned birth names of any writer go too. Each file removed
// is logged with the writer's name. How many files were removed.
int ClaimAbandonedFiles(const std::filesystem::path& folder, const std::regex& pattern, const char* writer,
                        const AbandonedFileHandler& handler = nullptr);

// The same, done once per folder and pattern in this process (before a writer's
// first file in a folder); `patternKey` names the pattern. 0 when done before.
int ClaimAbandonedFilesOnce(const std::filesystem::path& folder, const std::string& patternKey,
                            const std::regex& pattern, const char* writer,
                            const AbandonedFileHandler& handler = nullptr);

}  // namespace platform
