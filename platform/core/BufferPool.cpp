/*
 * Keeps cleared byte vectors under one mutex: Take pops the last one given back, and GiveBack
 * keeps a vector only if its capacity is within m_largest and fewer than m_count are held.
 */
#include "platform/core/BufferPool.h"

#include <utility>

namespace platform {

std::vector<std::uint8_t> BufferPool::Take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no spare kept, the caller gets a vector without capacity.
    if (m_spares.empty())
        return {};
    std::vector<std::uint8_t> buffer = std::move(m_spares.back());
    m_spares.pop_back();
    return buffer;
}

void BufferPool::GiveBack(std::vector<std::uint8_t>& buffer)
{
    buffer.clear();
    std::vector<std::uint8_t> given;
    given.swap(buffer);
    if (given.capacity() == 0 || given.capacity() > m_largest)
        return;  // freed here, outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_spares.size() < m_count)
        m_spares.push_back(std::move(given));
}

}  // namespace platform
