#pragma once
// Global-memory blocks: byte blocks named by 32-bit handles of the handle table
// (kind GlobalMemory, or Dib for blocks made as packed DIBs; every member here
// accepts both). The table owns the blocks; a lock is an RAII LockedMemory that
// keeps its block alive, so the pointer it gives stays valid until it unlocks,
// even if another thread frees the handle meanwhile. Thread-safe. A stale, zero
// or foreign handle gives 0, false or an empty lock, never a dereference.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Status.h"
#include "platform/handles/HandleTable.h"

namespace platform {

class GlobalMemoryBlock;  // defined in GlobalMemory.cpp

// The pointer and size of a locked block. Move-only; unlocks when destroyed or
// by Unlock(). An empty lock (ok() false) has no data.
class LockedMemory {
public:
    LockedMemory() = default;
    LockedMemory(LockedMemory&& other) noexcept;
    LockedMemory& operator=(LockedMemory&& other) noexcept;
    LockedMemory(const LockedMemory&) = delete;
    LockedMemory& operator=(const LockedMemory&) = delete;
    ~LockedMemory();

    bool ok() const { return m_data != nullptr; }
    explicit operator bool() const { return ok(); }
    std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    void Unlock();

private:
    friend class GlobalMemory;
    LockedMemory(std::shared_ptr<GlobalMemoryBlock> block, std::uint8_t* data, std::size_t size);

    std::shared_ptr<GlobalMemoryBlock> m_block;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

class GlobalMemory {
public:
    // A new block of size bytes (zero-filled unless zeroFill is false) as a
    // handle of the given kind (GlobalMemory or Dib); 0 when memory fails or the
    // kind is not a memory kind. A block of 0 bytes exists but cannot be locked.
    static Handle Alloc(std::size_t size, bool zeroFill = true, HandleOwner owner = nullptr,
                        HandleKind kind = HandleKind::GlobalMemory,
                        HandleTable& table = HandleTable::Instance());

    // Locks the block; empty for a dead handle or a block of 0 bytes. Locks
    // nest: each live LockedMemory counts once.
    static LockedMemory Lock(Handle handle, HandleTable& table = HandleTable::Instance());

    // Bytes in the block; 0 for a dead handle.
    static std::size_t Size(Handle handle, HandleTable& table = HandleTable::Instance());
    static std::uint32_t LockCount(Handle handle, HandleTable& table = HandleTable::Instance());
    static bool IsBlock(Handle handle, HandleTable& table = HandleTable::Instance());

    // Resizes the block in place of its handle, keeping the leading bytes (new
    // bytes zero-filled unless zeroFill is false). Refused while the block is
    // locked, since lockers hold pointers into it; the block is then unchanged.
    static Status ReAlloc(Handle handle, std::size_t newSize, bool zeroFill = true,
                          HandleTable& table = HandleTable::Instance());

    // A new block with the same bytes and kind, belonging to owner; 0 on failure.
    static Handle Copy(Handle handle, HandleOwner owner = nullptr,
                       HandleTable& table = HandleTable::Instance());

    // Frees the handle. A block still locked lives on until its last lock goes,
    // but the handle is refused at once. False for a dead handle.
    static bool Free(Handle handle, HandleTable& table = HandleTable::Instance());
};

}  // namespace platform
