#pragma once
// The image files of one study copied into its folder so that they become
// durable together. Each source must be a regular file (not a link) that reads
// as DICOM of the very instance it is announced as (a plain UID, which becomes
// its name); it is copied to a hidden name ".<uid>.copy". Once every file is
// written, all copies are synced at once (several syncs in flight, so the disk
// commits them together), only then take their instance names, and the folder
// is synced once. A name thus always holds a whole, synced copy, and an earlier
// copy of the instance stays until a new one replaces it. Copy names a dead
// server left in the folder are removed first (one server per program folder,
// one study copied at a time). Any thread: touches the files only; failures are
// logged and reported per file.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct StudyFile {
    std::string source;       // the path the client named (UTF-8)
    std::string instanceUid;  // as the client announced it (GBK bytes)
};

enum class CopyResult {
    Copied,   // in the folder under its name, synced
    Refused,  // its bytes are no DICOM object this system reads: never will be
    Failed,   // not copied this time (missing, another instance, I/O ...)
};

struct StudyCopy {
    std::vector<CopyResult> results;  // one for each file, in order
    // For each file: a file of its instance is in the folder afterwards.
    std::vector<bool> held;
    // Every file copied or refused, and the folder's names synced.
    bool complete = false;
};

// stopping: asked between files; once true the copies not yet named are removed
// and the study is not complete.
StudyCopy CopyStudyFiles(const std::filesystem::path& folder, const std::vector<StudyFile>& files,
                         const std::function<bool()>& stopping);
