#pragma once
// One DICOM send of the send control: a worker thread that opens one requesting
// association (one presentation context, the SOP class of the gate's record),
// sends each file of its list with one C-STORE and reports one result per file
// to the control's thread (0 stored, 1 anything else: network, association,
// context, unreadable file, refused store), posted in order while it holds the
// library's process-wide mutex, so it goes on with the next file at once. Owned
// by the control, which stops and joins it.

#include "intake/storage/ObjectRecord.h"
#include "platform/loop/CallTarget.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class CSendObject {
public:
    struct Job {
        ObjectRecord record;             // titles, SOP class of the context
        std::vector<std::string> files;  // UTF-8 paths, in sending order
        std::string address;
        long port = 0;
    };
    // Runs on the owner's thread for each file.
    using ResultHandler = std::function<void(long code, const ObjectRecord& record)>;

    CSendObject(Job job, platform::CallTarget owner, ResultHandler handler);
    ~CSendObject();  // stops and joins
    CSendObject(const CSendObject&) = delete;
    CSendObject& operator=(const CSendObject&) = delete;

    // Starts the thread; false when it cannot start.
    bool Start();
    void RequestStop() { m_stop = true; }
    // True once every result has reached the owner's thread (results are posted
    // in order, the last followed by this mark).
    bool Finished() const { return m_delivered; }
    // True once the thread has ended (its last results may still be on their way).
    bool Ended() const { return m_finished; }
    void Join();
    std::string CalledTitle() const { return m_job.record.CalledAeTitle(); }
    // Files of the job (for a thread that could not start).
    const Job& Work() const { return m_job; }

    // Sender threads running in the library.
    static long RunningCount();
    // How long each wait for the peer may last (180 s; tests shorten it).
    static void SetIdleBound(std::chrono::milliseconds bound);

private:
    void Run();
    void Report(long code, const ObjectRecord& record);

    Job m_job;
    platform::CallTarget m_owner;
    ResultHandler m_handler;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_delivered{false};
    std::thread m_thread;
};
