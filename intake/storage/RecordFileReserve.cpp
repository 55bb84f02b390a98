#include "intake/storage/RecordFileReserve.h"

#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty file under a hidden pending name in `folder`, locked; nullopt when
// it cannot be made.
std::optional<platform::WriterFile> Make(const std::filesystem::path& folder)
{
    platform::WriterFile file;
    platform::Status made = file.Create(folder, "unrecorded-0");
    if (made.ok())
        file.GiveHiddenName(&made);
    if (!made.ok())
        return std::nullopt;  // dropped
    return file;
}

}  // namespace

RecordFileReserve::~RecordFileReserve()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_filler.joinable())
        m_filler.join();
    m_files.clear();  // each dropped: its name removed under its lock
}

std::optional<platform::WriterFile> RecordFileReserve::Take(const std::filesystem::path& folder)
{
    std::vector<platform::WriterFile> elsewhere;
    std::optional<platform::WriterFile> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (folder != m_folder) {
            elsewhere.swap(m_files);
            m_folder = folder;
        }
        while (!taken && !m_files.empty()) {
            platform::WriterFile file = std::move(m_files.back());
            m_files.pop_back();
            // A file removed meanwhile (its folder cleared by hand) cannot be
            // named: closed, its name being no longer its own.
            struct stat info {};
            if (::fstat(file.Fd(), &info) == 0 && info.st_nlink > 0)
                taken = std::move(file);
            else
                file.Release();
        }
        m_failed = false;
        // Nothing more is made until the taker is done in the folder, even by a
        // thread still awake from the last MakeUp.
        m_held = true;
    }
    elsewhere.clear();  // dropped
    return taken;
}

void RecordFileReserve::MakeUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        if (!m_filler.joinable()) {
            try {
                m_filler = std::thread([this] { Fill(); });
            } catch (const std::system_error&) {
                // No thread to be had: each commit creates its own file, as
                // without a reserve, and the next one tries again.
            }
        }
    }
    m_wake.notify_one();
}

void RecordFileReserve::Fill()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (!m_failed && !m_held && m_files.size() < m_count); });
        if (m_stop)
            return;
        const std::filesystem::path folder = m_folder;
        lock.unlock();
        std::optional<platform::WriterFile> made = Make(folder);
        lock.lock();
        if (!made)
            m_failed = true;
        else if (folder == m_folder && !m_stop)
            m_files.push_back(std::move(*made));
        else
            made->Drop();
    }
}
