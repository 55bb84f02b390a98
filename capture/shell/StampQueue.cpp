/*
 * Keeps one process-wide list of stamp jobs and at most one worker that drains it, with all state
 * under one mutex. Jobs can be appended or taken back only while no worker exists. StartWorker
 * creates the worker and records the starting control as a token. TakeNext hands the worker
 * untaken jobs in list order. ReapWorker joins a worker only once it reports Gone.
 */
#include "capture/shell/StampQueue.h"

StampQueue& StampQueue::Instance()
{
    static StampQueue queue;
    return queue;
}

StampQueue::~StampQueue()
{
    std::unique_ptr<CDicomObjectWait> worker;
    {
        std::lock_guard lock(m_mutex);
        worker = std::move(m_worker);
    }
    worker.reset();  // stops and joins outside the lock the worker takes jobs under
}

bool StampQueue::Append(std::unique_ptr<StampJobRecord> job)
{
    std::lock_guard lock(m_mutex);
    if (m_worker)
        return false;
    m_jobs.push_back(std::move(job));
    return true;
}

std::size_t StampQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

bool StampQueue::StartWorker(const void* starter)
{
    CDicomObjectWait* worker;
    {
        std::lock_guard lock(m_mutex);
        if (m_worker || m_jobs.empty())
            return false;
        m_worker = std::make_unique<CDicomObjectWait>(*this);
        m_starter = starter;
        worker = m_worker.get();
    }
    // Start runs after the lock is released. If it fails, the worker and starter are cleared
    // again, so a later StartWorker can try with the same jobs.
    if (worker->Start())
        return true;
    std::lock_guard lock(m_mutex);
    m_worker.reset();
    m_starter = nullptr;
    return false;
}

bool StampQueue::RunBelongsToAnother(const void* control) const
{
    std::lock_guard lock(m_mutex);
    return m_worker && m_starter != nullptr && m_starter != control;
}

void StampQueue::Disown(const void* starter)
{
    std::lock_guard lock(m_mutex);
    if (m_starter == starter)
        m_starter = nullptr;
}

bool StampQueue::WorkerExists() const
{
    std::lock_guard lock(m_mutex);
    return m_worker != nullptr;
}

bool StampQueue::WorkerStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_worker && m_worker->Started();
}

bool StampQueue::WorkerGone() const
{
    std::lock_guard lock(m_mutex);
    return !m_worker || m_worker->Gone();
}

void StampQueue::RequestStop()
{
    std::lock_guard lock(m_mutex);
    if (m_worker)
        m_worker->RequestStop();
}

bool StampQueue::ReapWorker(const void* control)
{
    std::unique_ptr<CDicomObjectWait> worker;
    {
        std::lock_guard lock(m_mutex);
        // Only the starter may reap, or any control once the starter token is null. For example,
        // if control A started the run, ReapWorker(B) stays false until A calls Disown(A).
        if (!m_worker || !m_worker->Gone() || (m_starter != nullptr && m_starter != control))
            return false;
        worker = std::move(m_worker);
        m_starter = nullptr;
    }
    // Join runs without the mutex held; the queue already shows no worker, so other calls go on
    // meanwhile.
    worker->Join();
    return true;
}

std::vector<std::unique_ptr<StampJobRecord>> StampQueue::TakeAll()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::unique_ptr<StampJobRecord>> jobs;
    if (!m_worker)
        jobs.swap(m_jobs);
    return jobs;
}

StampJobRecord* StampQueue::TakeNext()
{
    std::lock_guard lock(m_mutex);
    for (const auto& job : m_jobs) {
        // Taken jobs stay in the list, marked only by kTaken. Each job is handed out once, and
        // TakeAll later gets all of them back in order.
        if ((job->flags.load() & StampJobRecord::kTaken) == 0) {
            job->flags |= StampJobRecord::kTaken;
            return job.get();
        }
    }
    return nullptr;
}
