#pragma once
// Process-wide table of the 32-bit handles that stand for objects crossing the
// control interfaces (studies, images, files, gates, global-memory blocks). It
// holds each object by std::shared_ptr with its kind, C++ type and owner; a
// handle packs a slot index and a generation, so a handle to a freed object is
// refused even after its slot was reused, a handle of another kind or type is
// refused, and 0 is never valid. Thread-safe: any thread may call any member.
// Failures come back as 0, null or false; nothing is ever dereferenced for a
// handle that does not name a live entry.
//
// Lifetime: a lookup returns a shared_ptr, so an object stays alive while a
// caller uses it even if another thread frees its handle meanwhile. Objects are
// released outside the table's lock, so a destructor may itself free handles.
//
// Slot reuse: a freed slot goes to the back of a queue and is reused only when
// at least kReuseDelay slots are waiting or the table is full, and each reuse
// bumps its 13-bit generation (1..8191, then 1 again). A stale handle could only
// name a live object again after thousands of reuses of the same slot, and even
// then only one of the same kind and type.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <typeinfo>
#include <vector>

namespace platform {

// A handle as it crosses an automation interface (I4). Always positive when
// valid (bit 31 stays clear); 0 means none.
using Handle = std::uint32_t;

// Identifies who made a handle (usually the address of the control instance);
// nullptr means the handle belongs to whoever received it (a copy handed out).
using HandleOwner = const void*;

// What a handle stands for. A module with objects of its own may use values
// from User upwards: HandleKind(static_cast<std::uint8_t>(HandleKind::User) + n).
enum class HandleKind : std::uint8_t {
    Study = 1,     // a study (list of series) of the view control
    Image,         // an image object of the view control
    File,          // a DICOM file object of the file shell
    DicomEdit,     // an edit object of the camera shell
    Gate,          // a send gate of the send control
    Dib,           // a global-memory block made as a packed DIB
    GlobalMemory,  // any other global-memory block
    Region,        // a drawing region handed with a histogram block
    PrintRequest,  // a print request block passed through the view control
    User = 64,
};

// Readable name for diagnostics ("Study", "Dib", "User+3").
const char* HandleKindName(HandleKind kind);

class HandleTable {
public:
    static constexpr unsigned kIndexBits = 18;
    static constexpr unsigned kGenerationBits = 13;
    static constexpr std::uint32_t kMaxSlots = 1u << kIndexBits;
    static constexpr std::uint32_t kMaxGeneration = (1u << kGenerationBits) - 1;
    static constexpr std::size_t kReuseDelay = 1024;

    // The table every control of the process shares.
    static HandleTable& Instance();

    // A table of its own (tests); capacity is clamped to 1..kMaxSlots.
    explicit HandleTable(std::uint32_t capacity = kMaxSlots);
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Registers an object and returns its new handle; 0 when the object is
    // null or the table is full.
    template <class T>
    Handle Add(HandleKind kind, std::shared_ptr<T> object, HandleOwner owner = nullptr)
    {
        return AddErased(kind, std::static_pointer_cast<void>(std::move(object)), typeid(T), owner);
    }

    // The object of a live handle of this kind registered as type T (the exact
    // pointee type given to Add: register by base type to look up by base);
    // null for 0, a stale handle, another kind or another type.
    template <class T>
    std::shared_ptr<T> Find(Handle handle, HandleKind kind) const
    {
        return std::static_pointer_cast<T>(FindErased(handle, {kind}, typeid(T)));
    }

    // As Find, accepting any of several kinds (e.g. both global-memory kinds).
    template <class T>
    std::shared_ptr<T> FindAny(Handle handle, std::initializer_list<HandleKind> kinds) const
    {
        return std::static_pointer_cast<T>(FindErased(handle, kinds, typeid(T)));
    }

    // Removes the entry and hands back its object (the caller's reference may
    // be the last); null when the handle is not live with this kind and type.
    template <class T>
    std::shared_ptr<T> Take(Handle handle, HandleKind kind)
    {
        return std::static_pointer_cast<T>(TakeErased(handle, {kind}, &typeid(T)));
    }

    // True when the handle is live and of this kind (any type).
    bool Contains(Handle handle, HandleKind kind) const;
    std::optional<HandleKind> FindKind(Handle handle) const;
    // Owner of a live handle; empty when the handle is not live.
    std::optional<HandleOwner> FindOwner(Handle handle) const;
    // Hands a live handle of this kind to another owner (nullptr: the receiver).
    bool SetOwner(Handle handle, HandleKind kind, HandleOwner owner);

    // Frees the entry; the object goes when its last user lets go. False when
    // the handle is not live with this kind.
    bool Free(Handle handle, HandleKind kind);
    bool FreeAny(Handle handle, std::initializer_list<HandleKind> kinds);
    // Frees every handle this owner made (a control closing). nullptr frees
    // nothing. Returns how many were freed.
    std::size_t FreeAllOwnedBy(HandleOwner owner);

    std::size_t Count() const;
    std::size_t CountOwnedBy(HandleOwner owner) const;

    // The parts of a handle (diagnostics and tests).
    static std::uint32_t SlotOf(Handle handle) { return handle & (kMaxSlots - 1); }
    static std::uint32_t GenerationOf(Handle handle) { return handle >> kIndexBits; }

private:
    struct Slot {
        std::shared_ptr<void> object;  // null while the slot is free
        const std::type_info* type = nullptr;
        HandleOwner owner = nullptr;
        HandleKind kind = HandleKind::GlobalMemory;
        std::uint32_t generation = 0;  // of the handle that names this slot now
    };

    Handle AddErased(HandleKind kind, std::shared_ptr<void> object, const std::type_info& type,
                     HandleOwner owner);
    std::shared_ptr<void> FindErased(Handle handle, std::initializer_list<HandleKind> kinds,
                                     const std::type_info& type) const;
    // type null: any type.
    std::shared_ptr<void> TakeErased(Handle handle, std::initializer_list<HandleKind> kinds,
                                     const std::type_info* type);
    // The live slot a handle names, or null. Caller holds m_mutex.
    const Slot* LiveSlot(Handle handle) const;
    void ReleaseSlot(std::uint32_t index);  // caller holds m_mutex exclusively

    const std::uint32_t m_capacity;
    mutable std::shared_mutex m_mutex;
    std::vector<Slot> m_slots;
    std::deque<std::uint32_t> m_free;  // freed slots, oldest first
    std::size_t m_live = 0;
};

}  // namespace platform
