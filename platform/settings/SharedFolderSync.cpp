#include "platform/settings/SharedFolderSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

SharedFolderSync::SharedFolderSync(SyncFunction syncFolder) : m_sync(std::move(syncFolder)) {}

SharedFolderSync& SharedFolderSync::Instance()
{
    static SharedFolderSync instance(&SyncFolder);
    return instance;
}

bool SharedFolderSync::SyncFolderOf(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string key = folder.string();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The folder's entry lives while a round of it is pending or running, so
    // `state` stays valid for a caller until its round is done.
    Folder& state = m_folders[key];
    // The round that has not begun: its sync starts after this call.
    if (!state.next)
        state.next = std::make_shared<Round>();
    const std::shared_ptr<Round> mine = state.next;
    ++state.waiting;
    while (!mine->done) {
        if (!state.running && state.next == mine) {
            // This caller syncs for the whole round; later callers join a new one.
            state.running = true;
            state.next.reset();
            state.waiting = 0;
            lock.unlock();
            const bool ok = m_sync(folder);
            lock.lock();
            mine->ok = ok;
            mine->done = true;
            state.running = false;
            m_changed.notify_all();
        } else {
            m_changed.wait(lock);
        }
    }
    const auto entry = m_folders.find(key);
    if (entry != m_folders.end() && !entry->second.running && !entry->second.next)
        m_folders.erase(entry);
    return mine->ok;
}

std::size_t SharedFolderSync::Waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t waiting = 0;
    for (const auto& [key, state] : m_folders)
        waiting += state.waiting;
    return waiting;
}

}  // namespace platform
