#include "intake/storage/RecordFileReserve.h"

#include "intake/storage/UniqueFile.h"

#include <string>
#include <system_error>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Remove(const ReservedRecordFile& file)
{
    ::unlink(file.path.c_str());
    ::close(file.descriptor);
}

// An empty file under a hidden pending name in `folder`, locked; nullopt when
// it cannot be made.
std::optional<ReservedRecordFile> Make(const std::filesystem::path& folder)
{
    std::string path = (folder / ".unrecorded-0-XXXXXX").string();
    const int fd = CreateUniqueFile(path);
    if (fd < 0)
        return std::nullopt;
    ReservedRecordFile file{path, fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Remove(file);
        return std::nullopt;
    }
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
    for (const ReservedRecordFile& file : m_files)
        Remove(file);
}

std::optional<ReservedRecordFile> RecordFileReserve::Take(const std::filesystem::path& folder)
{
    std::vector<ReservedRecordFile> elsewhere;
    std::optional<ReservedRecordFile> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (folder != m_folder) {
            elsewhere.swap(m_files);
            m_folder = folder;
        }
        while (!taken && !m_files.empty()) {
            ReservedRecordFile file = std::move(m_files.back());
            m_files.pop_back();
            // A file removed meanwhile (its folder cleared by hand) cannot be named.
            struct stat info {};
            if (::fstat(file.descriptor, &info) == 0 && info.st_nlink > 0)
                taken = std::move(file);
            else
                ::close(file.descriptor);
        }
        m_failed = false;
        // Nothing more is made until the taker is done in the folder, even by a
        // thread still awake from the last MakeUp.
        m_held = true;
    }
    for (const ReservedRecordFile& file : elsewhere)
        Remove(file);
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
        std::optional<ReservedRecordFile> made = Make(folder);
        lock.lock();
        if (!made)
            m_failed = true;
        else if (folder == m_folder && !m_stop)
            m_files.push_back(std::move(*made));
        else
            Remove(*made);
    }
}
