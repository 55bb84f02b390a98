#pragma once
// The process-wide stamping queue: the job list all file shell controls share
// and the one stamping worker that runs it. Jobs are appended only while no
// worker exists; the worker takes them in order (marking each taken); the host
// takes the whole list back only after the worker has gone. The list is guarded
// by one mutex; the worker is owned here, stopped and joined here. The queue
// remembers which control started the worker, so that only that control stops,
// reaps and reports the run; a starter that goes while its worker is still on a
// job disowns it, and any control may then reap it. Any thread may call; the
// file shell calls from the host's user-interface thread.

#include "capture/shell/CDicomObjectWait.h"
#include "capture/shell/StampJobRecord.h"

#include <memory>
#include <mutex>
#include <vector>

class StampQueue {
public:
    static StampQueue& Instance();

    StampQueue() = default;
    ~StampQueue();  // stops and joins the worker
    StampQueue(const StampQueue&) = delete;
    StampQueue& operator=(const StampQueue&) = delete;

    // Appends a job; false (and the job dropped) while a worker exists.
    bool Append(std::unique_ptr<StampJobRecord> job);
    std::size_t Size() const;

    // Makes and starts the worker for starter (an opaque token, the starting
    // control); false when one exists, the list is empty or the thread cannot start.
    bool StartWorker(const void* starter);
    // True while a worker exists that a control other than this one started and
    // still owns: such a run is not this control's to stop, reap or report.
    bool RunBelongsToAnother(const void* control) const;
    // The starter gives up a worker it could not reap (still on its job when the
    // starter goes); any control may then stop and reap it.
    void Disown(const void* starter);
    bool WorkerExists() const;
    bool WorkerStarted() const;
    bool WorkerGone() const;
    void RequestStop();
    // Joins and frees a worker that has gone and forgets its starter; false when
    // none, still working, or it belongs to another control.
    bool ReapWorker(const void* control);

    // Takes every job out of the list, in order; refused (empty) while a worker
    // exists.
    std::vector<std::unique_ptr<StampJobRecord>> TakeAll();

    // For the worker: the first untaken job, now marked taken; null when none.
    StampJobRecord* TakeNext();

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<StampJobRecord>> m_jobs;
    std::unique_ptr<CDicomObjectWait> m_worker;
    const void* m_starter = nullptr;  // null when no worker or disowned
};
