#pragma once
// The stamping worker: one thread that takes the untaken jobs of the stamp
// queue's list in order, marks each taken and runs it, until the list holds no
// untaken job or it is asked to stop (between jobs); before it ends, the folders
// of the files it stamped in place are made durable. Owned by the StampQueue,
// which stops and joins it; its flags may be read from any thread.

#include <atomic>
#include <functional>
#include <thread>

class StampQueue;

class CDicomObjectWait {
public:
    explicit CDicomObjectWait(StampQueue& queue);
    ~CDicomObjectWait();  // stops and joins
    CDicomObjectWait(const CDicomObjectWait&) = delete;
    CDicomObjectWait& operator=(const CDicomObjectWait&) = delete;

    // Starts the thread; false when it cannot be started.
    bool Start();
    void RequestStop() { m_keepRunning = false; }
    bool Started() const { return m_started.load(); }
    bool Running() const { return m_running.load(); }
    // True once the thread has finished its last job (or never started).
    bool Gone() const { return m_gone.load(); }
    void Join();

private:
    void Run();

    StampQueue& m_queue;
    std::thread m_thread;
    std::atomic<bool> m_keepRunning{true};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_gone{false};
};
