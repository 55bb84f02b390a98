/*
 * Runs queued pieces one at a time on a thread of its own. Queue appends under the mutex and wakes
 * the loop, which takes the front piece and runs it. The destructor sets the stop flag, drops the
 * waiting pieces and joins, so a piece already under way finishes first.
 */
#include "report_server/store/FileWorker.h"

#include "platform/core/Log.h"

#include <pthread.h>

FileWorker::FileWorker(std::string threadName) : m_name(std::move(threadName))
{
    m_thread = std::thread([this] { Loop(); });
}

FileWorker::~FileWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pieces.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void FileWorker::Queue(std::function<void()> piece)
{
    {
        std::lock_guard lock(m_mutex);
        m_pieces.push_back(std::move(piece));
    }
    m_wake.notify_one();
}

void FileWorker::Loop()
{
    ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> piece;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pieces.empty(); });
            if (m_stopping)
                return;
            piece = std::move(m_pieces.front());
            m_pieces.pop_front();
        }
        // Runs outside the lock, so Queue never waits on a piece.
        piece();
    }
}

void FileWorker::LogFailure(const char* what) const
{
    LOG_ERROR(m_name << ": " << what);
}
