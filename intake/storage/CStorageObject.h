#pragma once
// The listener of one DICOM gate: listens on the gate's port on its own thread and
// hands each connection, once an association slot is free, to a CGetImage thread
// of its own. Stopping it (RequestStop, then Join) ends its waits within a fraction
// of a second, aborts its own associations only and joins their threads. Created,
// started, stopped and destroyed on the control's thread; Start reports a port
// that cannot be listened on as a failed Status.

#include "intake/storage/CGetImage.h"
#include "intake/storage/GateNotify.h"
#include "platform/core/Status.h"
#include "platform/dicom_net/DicomListener.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CStorageObject {
public:
    struct Config {
        std::string title;    // AE title (GBK)
        std::string address;  // the address text CreateGate was given
        std::uint16_t port = 0;
        std::uint32_t flags = 0;  // gate flags copied into every record
        std::chrono::milliseconds idleBound{180000};
        GateOwnerLink owner;
    };

    explicit CStorageObject(Config config);
    ~CStorageObject();  // stops and joins
    CStorageObject(const CStorageObject&) = delete;
    CStorageObject& operator=(const CStorageObject&) = delete;

    // Listens and starts the thread. Fails when the port cannot be listened on or
    // the thread cannot start.
    platform::Status Start();
    void RequestStop() { m_stop = true; }
    // True once the thread (and every association thread of the gate) has ended.
    bool Finished() const { return m_finished.load(); }
    void Join();

    const std::string& Title() const { return m_config.title; }
    std::uint16_t Port() const { return m_listener.Port(); }
    bool Stopping() const { return m_stop.load(); }

    // The folder text the control gives the gate (its temporary folder + ".").
    void SetWorkingFolder(std::string folder) { m_workingFolder = std::move(folder); }
    const std::string& WorkingFolder() const { return m_workingFolder; }

private:
    void Run();
    void Reap(bool all);

    Config m_config;
    std::string m_workingFolder;
    platform::DicomListener m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
    std::vector<std::unique_ptr<CGetImage>> m_associations;  // listener thread only
};
