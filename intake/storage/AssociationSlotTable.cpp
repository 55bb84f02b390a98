/*
 * Hands out slot numbers 0 to 49 from one table for the whole process. Acquire waits on the
 * condition variable until fewer than all slots are busy, then marks the lowest free index and
 * counts it. Release clears a slot and wakes one waiter.
 */
#include "intake/storage/AssociationSlotTable.h"

AssociationSlotTable& AssociationSlotTable::Instance()
{
    static AssociationSlotTable table;
    return table;
}

std::optional<int> AssociationSlotTable::Acquire(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_freed.wait_for(lock, bound, [this] { return m_busyCount < kSlotCount; }))
        return std::nullopt;
    for (int i = 0; i < kSlotCount; ++i) {
        if (!m_busy[i]) {
            m_busy[i] = true;
            ++m_busyCount;
            return i;
        }
    }
    return std::nullopt;
}

void AssociationSlotTable::Release(int slot)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A slot number out of range, or a slot already free, is ignored, so releasing it twice
        // cannot push the count below the slots really held.
        if (slot < 0 || slot >= kSlotCount || !m_busy[slot])
            return;
        m_busy[slot] = false;
        --m_busyCount;
    }
    m_freed.notify_one();
}

int AssociationSlotTable::Busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busyCount;
}
