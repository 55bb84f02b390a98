/*
 * Keeps type-erased objects in a vector of slots under a shared mutex. Each object is named by a
 * handle that packs its slot index with the slot's generation. Adding an object bumps the slot's
 * generation, so a handle left from the slot's earlier use no longer matches and is refused by
 * LiveSlot, which every lookup goes through. Freed slots wait in a first-in, first-out queue and
 * are reused only once kReuseDelay of them have built up or the table is full. Removal moves the
 * object out under the lock, so its destructor runs with the table's mutex released.
 */
#include "platform/handles/HandleTable.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <string>

#include "platform/core/Log.h"

namespace platform {

namespace {

bool KindIn(HandleKind kind, std::initializer_list<HandleKind> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The generation sits above the kIndexBits index bits: index 5 with generation 2 is (2 <<
// kIndexBits) | 5.
Handle MakeHandle(std::uint32_t index, std::uint32_t generation)
{
    return (generation << HandleTable::kIndexBits) | index;
}

std::uint32_t NextGeneration(std::uint32_t generation)
{
    // Wraps to 1, not 0: a generation at kMaxGeneration is followed by 1.
    return generation >= HandleTable::kMaxGeneration ? 1 : generation + 1;
}

}  // namespace

const char* HandleKindName(HandleKind kind)
{
    switch (kind) {
    case HandleKind::Study: return "Study";
    case HandleKind::Image: return "Image";
    case HandleKind::File: return "File";
    case HandleKind::DicomEdit: return "DicomEdit";
    case HandleKind::Gate: return "Gate";
    case HandleKind::Dib: return "Dib";
    case HandleKind::GlobalMemory: return "GlobalMemory";
    case HandleKind::Region: return "Region";
    case HandleKind::PrintRequest: return "PrintRequest";
    case HandleKind::User: return "User";
    }
    // Module kinds above User and unknown values: "User+n" / "Kind n", kept in a
    // fixed table so the pointer stays valid.
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> all;
        for (unsigned i = 0; i < all.size(); ++i) {
            const auto user = static_cast<unsigned>(HandleKind::User);
            all[i] = i > user ? "User+" + std::to_string(i - user) : "Kind " + std::to_string(i);
        }
        return all;
    }();
    // The cast keeps the index within the 256 entries.
    return names[static_cast<std::uint8_t>(kind)].c_str();
}

HandleTable& HandleTable::Instance()
{
    // Never destroyed: controls and their objects may free handles while other
    // static objects are torn down at exit.
    static HandleTable* const table = new HandleTable();
    return *table;
}

HandleTable::HandleTable(std::uint32_t capacity)
    : m_capacity(std::clamp<std::uint32_t>(capacity, 1, kMaxSlots))
{
}

HandleTable::~HandleTable()
{
    // The objects are moved out under the lock and destroyed after it is released, when released
    // goes out of scope.
    std::vector<std::shared_ptr<void>> released;
    {
        std::unique_lock lock(m_mutex);
        for (auto& slot : m_slots)
            if (slot.object)
                released.push_back(std::move(slot.object));
        m_slots.clear();
        m_free.clear();
        m_live = 0;
    }
    // released goes here, outside the lock.
}

Handle HandleTable::AddErased(HandleKind kind, std::shared_ptr<void> object, const std::type_info& type,
                              HandleOwner owner)
{
    // A live slot is known by its non-null object, so a null object cannot be added.
    if (!object)
        return 0;
    std::unique_lock lock(m_mutex);
    std::uint32_t index = 0;
    const bool full = m_slots.size() >= m_capacity;
    // The oldest freed slot is reused once at least kReuseDelay are queued, or when the vector is
    // at capacity. Otherwise the vector grows by one slot. When it is full and nothing is queued,
    // no handle is given.
    if (!m_free.empty() && (full || m_free.size() >= kReuseDelay)) {
        index = m_free.front();
        m_free.pop_front();
    } else if (!full) {
        index = static_cast<std::uint32_t>(m_slots.size());
        try {
            m_slots.emplace_back();
        } catch (const std::bad_alloc&) {
            LOG_ERROR("no memory for another handle (" << m_slots.size() << " in use)");
            return 0;
        }
    } else {
        LOG_ERROR("handle table full (" << m_capacity << " handles): no handle for a "
                                        << HandleKindName(kind));
        return 0;
    }
    Slot& slot = m_slots[index];
    // The new generation makes every earlier handle to this slot stale.
    slot.generation = NextGeneration(slot.generation);
    slot.object = std::move(object);
    slot.type = &type;
    slot.owner = owner;
    slot.kind = kind;
    // m_live counts the occupied slots; Count reports it.
    ++m_live;
    return MakeHandle(index, slot.generation);
}

const HandleTable::Slot* HandleTable::LiveSlot(Handle handle) const
{
    // 0 and any handle with its top bit set are refused.
    if (handle == 0 || (handle >> 31) != 0)
        return nullptr;
    const std::uint32_t index = SlotOf(handle);
    if (index >= m_slots.size())
        return nullptr;
    const Slot& slot = m_slots[index];
    // An empty slot, or one with another generation, means the handle is stale.
    if (!slot.object || slot.generation != GenerationOf(handle))
        return nullptr;
    return &slot;
}

std::shared_ptr<void> HandleTable::FindErased(Handle handle, std::initializer_list<HandleKind> kinds,
                                              const std::type_info& type) const
{
    std::shared_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    if (!slot) {
        if (handle != 0)
            LOG_DEBUG("stale handle " << handle << " refused");
        return nullptr;
    }
    if (!KindIn(slot->kind, kinds)) {
        LOG_DEBUG("handle " << handle << " is a " << HandleKindName(slot->kind) << ", refused");
        return nullptr;
    }
    if (*slot->type != type) {
        LOG_WARNING("handle " << handle << " (" << HandleKindName(slot->kind) << ") holds another type than "
                              << type.name() << ", refused");
        return nullptr;
    }
    // The shared_ptr copy keeps the object alive for the caller even if the handle is freed
    // meanwhile.
    return slot->object;
}

std::shared_ptr<void> HandleTable::TakeErased(Handle handle, std::initializer_list<HandleKind> kinds,
                                              const std::type_info* type)
{
    std::unique_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    // A null type accepts any stored type, as FreeAny passes.
    if (!slot || !KindIn(slot->kind, kinds) || (type && *slot->type != *type))
        return nullptr;
    const std::uint32_t index = SlotOf(handle);
    // The object is moved out before ReleaseSlot, which would otherwise reset it under the lock.
    std::shared_ptr<void> object = std::move(m_slots[index].object);
    ReleaseSlot(index);
    return object;  // released by the caller, outside the lock
}

void HandleTable::ReleaseSlot(std::uint32_t index)
{
    Slot& slot = m_slots[index];
    slot.object.reset();
    slot.type = nullptr;
    slot.owner = nullptr;
    // The generation is left as it is until the slot is reused; the empty object alone makes old
    // handles fail LiveSlot.
    --m_live;
    try {
        m_free.push_back(index);
    } catch (const std::bad_alloc&) {
        // The slot is lost for reuse; every handle that named it stays refused.
        LOG_ERROR("no memory to queue a freed handle slot");
    }
}

bool HandleTable::Contains(Handle handle, HandleKind kind) const
{
    std::shared_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    return slot && slot->kind == kind;
}

std::optional<HandleKind> HandleTable::FindKind(Handle handle) const
{
    std::shared_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    if (!slot)
        return std::nullopt;
    return slot->kind;
}

std::optional<HandleOwner> HandleTable::FindOwner(Handle handle) const
{
    std::shared_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    if (!slot)
        return std::nullopt;
    return slot->owner;
}

bool HandleTable::SetOwner(Handle handle, HandleKind kind, HandleOwner owner)
{
    std::unique_lock lock(m_mutex);
    const Slot* slot = LiveSlot(handle);
    if (!slot || slot->kind != kind)
        return false;
    // LiveSlot gives a const pointer, so the write goes through m_slots, under the unique lock.
    m_slots[SlotOf(handle)].owner = owner;
    return true;
}

bool HandleTable::Free(Handle handle, HandleKind kind)
{
    return FreeAny(handle, {kind});
}

bool HandleTable::FreeAny(Handle handle, std::initializer_list<HandleKind> kinds)
{
    // The object is destroyed (if this was its last reference) when the
    // returned pointer goes, after the lock is released.
    return TakeErased(handle, kinds, nullptr) != nullptr;
}

std::size_t HandleTable::FreeAllOwnedBy(HandleOwner owner)
{
    // A null owner frees nothing, so unowned handles are never freed in bulk.
    if (!owner)
        return 0;
    std::vector<std::shared_ptr<void>> released;
    {
        std::unique_lock lock(m_mutex);
        for (std::uint32_t index = 0; index < m_slots.size(); ++index) {
            Slot& slot = m_slots[index];
            if (slot.object && slot.owner == owner) {
                // Moved out before ReleaseSlot resets it; the objects are destroyed when released
                // goes, after the lock.
                released.push_back(std::move(slot.object));
                ReleaseSlot(index);
            }
        }
    }
    return released.size();
}

std::size_t HandleTable::Count() const
{
    std::shared_lock lock(m_mutex);
    return m_live;
}

std::size_t HandleTable::CountOwnedBy(HandleOwner owner) const
{
    std::shared_lock lock(m_mutex);
    // Unlike FreeAllOwnedBy, a null owner here counts the unowned live handles.
    return static_cast<std::size_t>(std::count_if(m_slots.begin(), m_slots.end(), [owner](const Slot& slot) {
        return slot.object && slot.owner == owner;
    }));
}

}  // namespace platform
