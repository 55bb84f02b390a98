#pragma once
// Folder syncs shared by the threads that renamed files into one folder. A caller
// has made its rename; SyncFolderOf returns once a sync of the folder that began
// after the call has ended, so the caller's entry is durable. Callers that arrive
// while a sync runs join the next one, which then serves them all: under many
// writers one folder sync covers a batch of renames instead of one each. The
// sync runs without the object's mutex held. Any thread.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class SharedFolderSync {
public:
    // `syncFolder` makes a folder's entries durable (tests count and hold it).
    using SyncFunction = std::function<bool(const std::filesystem::path& folder)>;
    explicit SharedFolderSync(SyncFunction syncFolder);

    // The process's one instance, syncing with fsync of the folder.
    static SharedFolderSync& Instance();

    // True once a sync of the folder holding `file`, begun after this call, has
    // succeeded; false when that sync failed.
    bool SyncFolderOf(const std::filesystem::path& file);

    // Callers waiting for a sync that has not begun (for tests).
    std::size_t Waiting();

private:
    struct Round {
        bool done = false;
        bool ok = false;
    };
    struct Folder {
        bool running = false;          // a sync of the folder is under way
        std::shared_ptr<Round> next;   // the round new callers join (not begun)
        std::size_t waiting = 0;       // callers in `next`
    };

    SyncFunction m_sync;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Folder> m_folders;
};

// fsync of the folder itself; false when it cannot be opened or synced.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace platform
