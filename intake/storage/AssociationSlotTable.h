#pragma once
// The 50 association slots shared by every DICOM gate of the library. A gate takes
// a slot before it accepts a connection and waits (without spinning) while all are
// busy, so further requests wait in the network; the association's thread gives
// the slot back when it ends. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class AssociationSlotTable {
public:
    static constexpr int kSlotCount = 50;

    static AssociationSlotTable& Instance();

    // A free slot number, waiting up to `bound` for one; nullopt when none freed.
    std::optional<int> Acquire(std::chrono::milliseconds bound);
    void Release(int slot);
    // Slots in use (running association threads).
    int Busy() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_busy[kSlotCount] = {};
    int m_busyCount = 0;
};
