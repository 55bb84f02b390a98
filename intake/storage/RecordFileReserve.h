#pragma once
// Empty record files made ahead in the record folder, so that committing a
// carried record (PendingRecord.h) writes and names a file instead of creating
// one. Creating a file can be the slowest step of a commit (a file system
// without a journal searches its inode table past recently freed inodes, up to
// a millisecond), and a commit lies on a receiver's way to its answer, on the
// thread that also serves the host; the reserve's own thread makes the files
// meanwhile. Each file is a writer's file (platform/paths/WriterFile.h) that
// waits empty and locked under a hidden pending name, ".unrecorded-0-XXXXXX":
// no file has inode 0, so a start drops one a dead process left
// (CompletePendingRecords). The files taken are made up only
// when the taker says it is done in the folder (MakeUp): creating a file holds
// the folder for as long as the search takes, and the taker's naming of its
// file there would wait for it. Take and MakeUp on one thread (the control's);
// the files not taken are removed, and the thread joined, with the reserve.

#include "platform/paths/WriterFile.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class RecordFileReserve {
public:
    // Keeps up to `count` files waiting; its thread starts with the first MakeUp.
    explicit RecordFileReserve(std::size_t count) : m_count(count) {}
    RecordFileReserve(const RecordFileReserve&) = delete;
    RecordFileReserve& operator=(const RecordFileReserve&) = delete;
    ~RecordFileReserve();

    // A file waiting in `folder`, now the caller's (its hidden name too); nullopt when none waits
    // (files removed by someone else since they were made are passed over).
    // Files are made in `folder` from then on, those made elsewhere removed.
    std::optional<platform::WriterFile> Take(const std::filesystem::path& folder);
    // The files taken are made again, in the folder of the last Take, from now on.
    void MakeUp();

private:
    void Fill();

    const std::size_t m_count;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::filesystem::path m_folder;
    std::vector<platform::WriterFile> m_files;
    bool m_stop = false;
    // A file could not be made in the folder: none is tried until the next Take.
    bool m_failed = false;
    // A file was taken and its taker is not done in the folder: none is made
    // until the next MakeUp.
    bool m_held = false;
    std::thread m_filler;
};
