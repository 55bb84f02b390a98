#include "platform/core/KeptBytes.h"

#include "platform/core/BufferPool.h"

namespace platform {

namespace {

// The buffers released copies were kept in, for the next ones. Larger ones are
// freed: one large object should not pin its memory for the small ones after it.
BufferPool& Spares()
{
    // Never destroyed: a receiver may outlive other statics at exit.
    static auto* pool = new BufferPool(8, std::size_t(8) << 20);
    return *pool;
}

}  // namespace

void KeptBytes::Append(const void* data, std::size_t size)
{
    if (!m_keeping)
        return;
    if (size > m_bound - m_bytes.size()) {
        Stop();
        return;
    }
    if (m_bytes.capacity() == 0)
        m_bytes = Spares().Take();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void KeptBytes::Stop()
{
    m_keeping = false;
    std::vector<std::uint8_t>().swap(m_bytes);
}

std::optional<std::span<const std::uint8_t>> KeptBytes::Bytes() const
{
    if (!m_keeping)
        return std::nullopt;
    return std::span<const std::uint8_t>(m_bytes.data(), m_bytes.size());
}

void KeptBytes::Release()
{
    Spares().GiveBack(m_bytes);
    m_keeping = true;
}

}  // namespace platform
