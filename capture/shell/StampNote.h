#pragma once
// The note a stamping job keeps beside its output while the output takes its
// source's place (".<output name>.stamp": the source, the source's identity and
// the identity of the file under the output's name before the job wrote it), and
// the finishing of such a job. Finishing: once the output is in place, the source
// goes (while it is still the same file) and its removal is made durable before
// the note goes; while the output is not in place, the source stays and only the
// note goes. A note whose finishing failed here (a removal or a sync) is kept and
// finished again before each later job; the notes a killed process left are
// finished before this process's first job writing into their folder. So an
// instance never stays twice. Any thread: the notes kept for later are guarded by
// one mutex. Failures are logged with their cause.

#include "platform/core/Status.h"

#include <filesystem>
#include <string>

struct StampNote {
    std::filesystem::path file;    // the note itself
    std::filesystem::path source;
    std::filesystem::path output;
    std::string sourceIdentity;
    std::string outputBefore;      // identity of the file under the output's name before the job
};

// Writes the note of a job from source into output (complete and durable in its
// folder before it returns).
platform::Status WriteStampNote(const std::filesystem::path& source, const std::filesystem::path& output,
                                StampNote& note);

// Finishes the job of note as above; true once the note is gone. A note that
// could not be finished is kept for a later job.
bool FinishStampJob(const StampNote& note);

// Before a job writing into outputFolder: the notes kept for later, and (once per
// folder and process) the ones a killed process left in outputFolder, are finished.
void FinishStampNotesLeftFor(const std::filesystem::path& outputFolder);
