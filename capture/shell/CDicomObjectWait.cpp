/*
 * Runs the stamp queue's jobs on a dedicated thread. Start launches Run, which takes jobs from the
 * StampQueue until the queue hands back none or RequestStop clears the flag, then makes in-place
 * stamps durable. The atomic flags let other threads watch progress. m_gone is also set when the
 * thread cannot be created, so Gone() is true in either case.
 */
#include "capture/shell/CDicomObjectWait.h"

#include "capture/shell/StampQueue.h"
#include "platform/core/Log.h"

#include <exception>
#include <system_error>

CDicomObjectWait::CDicomObjectWait(StampQueue& queue) : m_queue(queue) {}

CDicomObjectWait::~CDicomObjectWait()
{
    RequestStop();
    Join();
}

bool CDicomObjectWait::Start()
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        LOG_WARNING("stamping worker cannot start: " << e.what());
        // No thread will ever set this, so it is set here, letting waiters on Gone() stop waiting.
        m_gone = true;
        return false;
    }
    return true;
}

void CDicomObjectWait::Join()
{
    // Skips the join when the thread has none, or when this runs on the worker itself, where
    // joining its own thread could never return.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CDicomObjectWait::Run()
{
    m_running = true;
    m_started = true;
    try {
        InPlaceStamps inPlace;
        // The stop request is seen only between jobs; a job already running finishes first.
        while (m_keepRunning.load()) {
            StampJobRecord* job = m_queue.TakeNext();
            if (job == nullptr)
                break;
            // The job's own record receives the result, so whoever reads the queue's list sees
            // what each job wrote.
            job->written = RunStampJob(*job, inPlace);
        }
        // Before the run's jobs are reported.
        inPlace.MakeDurable();
    } catch (const std::exception& e) {
        LOG_ERROR("stamping worker: " << e.what());
    } catch (...) {
        LOG_ERROR("stamping worker: unknown failure");
    }
    // Running() turns false before Gone() turns true, on normal ends and after a logged exception
    // alike.
    m_running = false;
    m_gone = true;
}
