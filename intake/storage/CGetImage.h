#pragma once
// One accepted DICOM association of a gate, served on its own thread: checks the
// association request, answers the presentation contexts, then answers commands
// (verification, empty query/retrieve answers, C-STORE into the file the control
// names, film print requests through CPrintServer) until the peer releases or aborts, the association idles past its bound or
// the gate stops. Owned by its gate's listener, which starts and joins it; gives
// its association slot back when it ends. Failures are logged and end the thread.

#include "intake/storage/CPrintServer.h"
#include "intake/storage/GateNotify.h"
#include "intake/storage/ObjectRecord.h"
#include "platform/dicom_net/DicomServerAssociation.h"

#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

class CGetImage {
public:
    struct Gate {
        std::string title;  // the gate's AE title (GBK); empty accepts any called title
        std::uint32_t flags = 0;
        GateOwnerLink owner;
        std::chrono::milliseconds idleBound{180000};
        const std::atomic<bool>* stop = nullptr;  // the gate's stop flag
        std::string workingFolder;  // where print requests keep image data sets
    };

    // Takes over the connection and the slot (released when the thread ends, or
    // by the destructor when it never started).
    CGetImage(int slot, platform::UniqueFd socket, Gate gate);
    ~CGetImage();  // joins the thread
    CGetImage(const CGetImage&) = delete;
    CGetImage& operator=(const CGetImage&) = delete;

    // Starts the thread; false (slot released) when it cannot start.
    bool Start();
    bool Finished() const { return m_finished.load(); }
    void Join();

    // Association threads running in the whole library.
    static int RunningCount() { return s_running.load(); }

private:
    void Run();
    bool Negotiate();
    void Store(const platform::ReceivedCommand& command);

    int m_slot;
    platform::DicomServerAssociation m_association;
    Gate m_gate;
    ObjectRecord m_record;
    std::unique_ptr<CPrintServer> m_print;  // made by the first print request
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    bool m_slotHeld = true;

    static std::atomic<int> s_running;
};
