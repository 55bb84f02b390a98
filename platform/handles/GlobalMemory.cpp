/*
 * Implements byte blocks named by handles on top of HandleTable. Each block is a GlobalMemoryBlock
 * that the table holds by shared_ptr. Lock copies that pointer into a LockedMemory and raises the
 * block's lock count under the block's mutex. Unlocking, moving over or destroying the
 * LockedMemory lowers the count again. ReAlloc refuses while the count is above zero, which keeps
 * lockers' pointers valid, and Free only drops the table's reference, so a locked block lives
 * until its last LockedMemory goes.
 */
#include "platform/handles/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/core/Log.h"

namespace platform {

// The bytes behind a global-memory handle. m_mutex guards the data pointer,
// the size and the lock count; the bytes themselves belong to the lockers.
class GlobalMemoryBlock {
public:
    std::mutex m_mutex;
    std::unique_ptr<std::uint8_t[]> m_data;  // null for 0 bytes
    std::size_t m_size = 0;
    // Raised by Lock and lowered by Unlock; ReAlloc refuses while it is above zero.
    std::uint32_t m_locks = 0;
};

namespace {

bool IsMemoryKind(HandleKind kind)
{
    return kind == HandleKind::GlobalMemory || kind == HandleKind::Dib;
}

std::shared_ptr<GlobalMemoryBlock> FindBlock(Handle handle, HandleTable& table)
{
    // A handle of any kind other than these two finds no block.
    return table.FindAny<GlobalMemoryBlock>(handle, {HandleKind::GlobalMemory, HandleKind::Dib});
}

// size bytes, zero-filled or not; null for 0 bytes. Throws std::bad_alloc.
std::unique_ptr<std::uint8_t[]> NewBytes(std::size_t size, bool zeroFill)
{
    if (size == 0)
        return nullptr;
    // make_unique value-initialises the bytes to zero; make_unique_for_overwrite leaves them
    // unset.
    return zeroFill ? std::make_unique<std::uint8_t[]>(size) : std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

}  // namespace

LockedMemory::LockedMemory(std::shared_ptr<GlobalMemoryBlock> block, std::uint8_t* data, std::size_t size)
    : m_block(std::move(block)), m_data(data), m_size(size)
{
}

// The moved-from lock ends with no block, so its destructor lowers no count; the lock is handed
// over without touching the count.
LockedMemory::LockedMemory(LockedMemory&& other) noexcept
    : m_block(std::move(other.m_block)),
      m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0))
{
}

LockedMemory& LockedMemory::operator=(LockedMemory&& other) noexcept
{
    // Without this check a self-move would unlock the lock before taking it over.
    if (this != &other) {
        Unlock();
        m_block = std::move(other.m_block);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

LockedMemory::~LockedMemory()
{
    Unlock();
}

void LockedMemory::Unlock()
{
    if (m_block) {
        {
            std::lock_guard lock(m_block->m_mutex);
            if (m_block->m_locks > 0)
                --m_block->m_locks;
        }
        // The reset comes after the guard is gone: if this was the last reference, the block and
        // its mutex are destroyed, which must not happen while the mutex is held.
        m_block.reset();
    }
    m_data = nullptr;
    m_size = 0;
}

Handle GlobalMemory::Alloc(std::size_t size, bool zeroFill, HandleOwner owner, HandleKind kind, HandleTable& table)
{
    if (!IsMemoryKind(kind)) {
        LOG_ERROR("global memory cannot be a " << HandleKindName(kind) << " handle");
        return 0;
    }
    std::shared_ptr<GlobalMemoryBlock> block;
    try {
        block = std::make_shared<GlobalMemoryBlock>();
        // Both the shared block and its bytes may throw bad_alloc.
        block->m_data = NewBytes(size, zeroFill);
    } catch (const std::bad_alloc&) {
        LOG_ERROR("global memory: " << size << " bytes not available");
        return 0;
    }
    // The size is recorded even for 0 bytes, where m_data stays null.
    block->m_size = size;
    return table.Add(kind, std::move(block), owner);
}

LockedMemory GlobalMemory::Lock(Handle handle, HandleTable& table)
{
    auto block = FindBlock(handle, table);
    if (!block)
        return {};
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    {
        std::lock_guard lock(block->m_mutex);
        // A 0-byte block has no data; the lock is empty and the count is not raised.
        if (!block->m_data)
            return {};
        // The count is raised under the same mutex that ReAlloc checks it under, so the data
        // cannot be swapped between this read and the return.
        ++block->m_locks;
        data = block->m_data.get();
        size = block->m_size;
    }
    return LockedMemory(std::move(block), data, size);
}

std::size_t GlobalMemory::Size(Handle handle, HandleTable& table)
{
    auto block = FindBlock(handle, table);
    if (!block)
        return 0;
    std::lock_guard lock(block->m_mutex);
    return block->m_size;
}

std::uint32_t GlobalMemory::LockCount(Handle handle, HandleTable& table)
{
    auto block = FindBlock(handle, table);
    if (!block)
        return 0;
    std::lock_guard lock(block->m_mutex);
    return block->m_locks;
}

bool GlobalMemory::IsBlock(Handle handle, HandleTable& table)
{
    return FindBlock(handle, table) != nullptr;
}

Status GlobalMemory::ReAlloc(Handle handle, std::size_t newSize, bool zeroFill, HandleTable& table)
{
    auto block = FindBlock(handle, table);
    if (!block)
        return Status::Error("global memory: handle " + std::to_string(handle) + " is not a live block");
    std::lock_guard lock(block->m_mutex);
    if (block->m_locks > 0)
        return Status::Error("global memory: block is locked " + std::to_string(block->m_locks) +
                             " times and cannot be resized");
    // Same size: nothing changes, and no zero fill is done either.
    if (newSize == block->m_size)
        return Status::Ok();
    std::unique_ptr<std::uint8_t[]> data;
    try {
        // Not zero-filled here: the kept part is overwritten below and the tail is zeroed only
        // when asked.
        data = NewBytes(newSize, false);
    } catch (const std::bad_alloc&) {
        return Status::Error("global memory: " + std::to_string(newSize) + " bytes not available");
    }
    // 100 bytes down to 40 keeps 40. 40 up to 100 keeps 40 and zeroes the other 60 when zeroFill
    // is set. A new size of 0 leaves null data, so the block can no longer be locked.
    const std::size_t kept = std::min(newSize, block->m_size);
    if (kept > 0)
        std::memcpy(data.get(), block->m_data.get(), kept);
    if (zeroFill && newSize > kept)
        std::memset(data.get() + kept, 0, newSize - kept);
    // The old bytes are freed here; no locker points into them, since the count was seen as 0
    // under this mutex.
    block->m_data = std::move(data);
    block->m_size = newSize;
    return Status::Ok();
}

Handle GlobalMemory::Copy(Handle handle, HandleOwner owner, HandleTable& table)
{
    // The kind is read so the copy keeps Dib or GlobalMemory. If the handle is freed between the
    // two lookups, block is null and 0 is returned.
    const auto kind = table.FindKind(handle);
    auto block = FindBlock(handle, table);
    if (!kind || !block)
        return 0;
    std::shared_ptr<GlobalMemoryBlock> copy;
    {
        // Copying under the block's mutex keeps a resize out; writers that hold
        // a lock meanwhile are the sharers' own business, as with any reader.
        std::lock_guard lock(block->m_mutex);
        try {
            copy = std::make_shared<GlobalMemoryBlock>();
            copy->m_data = NewBytes(block->m_size, false);
        } catch (const std::bad_alloc&) {
            LOG_ERROR("global memory: " << block->m_size << " bytes not available for a copy");
            return 0;
        }
        // A 0-byte block gives a copy with null data and size 0.
        if (block->m_size > 0)
            std::memcpy(copy->m_data.get(), block->m_data.get(), block->m_size);
        copy->m_size = block->m_size;
    }
    // The new handle is added after the source's mutex is released.
    return table.Add(*kind, std::move(copy), owner);
}

bool GlobalMemory::Free(Handle handle, HandleTable& table)
{
    const auto kind = table.FindKind(handle);
    // The exact kind is looked up first because Take needs it.
    if (!kind || !IsMemoryKind(*kind))
        return false;
    // Take's pointer goes at the end of this statement; a block still locked survives through its
    // LockedMemory references.
    return table.Take<GlobalMemoryBlock>(handle, *kind) != nullptr;
}

}  // namespace platform
