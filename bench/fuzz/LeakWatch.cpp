#include "LeakWatch.h"

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The sanitizer runtime's allocation hooks (its allocator_interface.h, which
// GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                                          void (*freed)(const volatile void*));
#endif

namespace fuzz {
namespace {

#if defined(__SANITIZE_ADDRESS__)

// An open-addressing set of the blocks allocated since the last check. A slot
// belongs to the set only when it carries the current generation, so a check
// empties the set by counting one generation on.
struct Slot {
    std::uintptr_t block;
    std::uint32_t generation;
};
constexpr std::size_t kSlots = std::size_t(1) << 18;
constexpr std::uintptr_t kRemoved = 1;
Slot* g_slots = nullptr;
std::uint32_t g_generation = 1;
std::size_t g_count = 0;  // slots taken this generation
std::size_t g_live = 0;   // blocks noted this generation and not freed
bool g_overflow = false;  // more blocks than the set takes: marks nothing this time

std::size_t Home(std::uintptr_t block)
{
    return static_cast<std::size_t>((block >> 4) * 0x9E3779B97F4A7C15ull >> 46) & (kSlots - 1);
}

void Allocated(const volatile void* pointer, std::size_t)
{
    if (g_slots == nullptr || g_overflow)
        return;
    if (g_count >= kSlots / 2) {
        g_overflow = true;
        return;
    }
    const auto block = reinterpret_cast<std::uintptr_t>(pointer);
    for (std::size_t i = Home(block);; i = (i + 1) & (kSlots - 1)) {
        Slot& slot = g_slots[i];
        if (slot.generation != g_generation || slot.block == kRemoved) {
            slot = {block, g_generation};
            ++g_count;
            ++g_live;
            return;
        }
    }
}

void Freed(const volatile void* pointer)
{
    if (g_slots == nullptr || pointer == nullptr)
        return;
    const auto block = reinterpret_cast<std::uintptr_t>(pointer);
    for (std::size_t i = Home(block);; i = (i + 1) & (kSlots - 1)) {
        Slot& slot = g_slots[i];
        if (slot.generation != g_generation)
            return;  // not noted since the last check
        if (slot.block == block) {
            slot.block = kRemoved;
            --g_live;
            return;
        }
    }
}

#endif

}  // namespace

void StartLeakWatch()
{
#if defined(__SANITIZE_ADDRESS__)
    if (g_slots != nullptr)
        return;
    void* memory = ::mmap(nullptr, kSlots * sizeof(Slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    g_slots = static_cast<Slot*>(memory);
    __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
#endif
}

bool CheckLeaks()
{
#if defined(__SANITIZE_ADDRESS__)
    // Nothing allocated since the last check is held: nothing can have been
    // lost since (LeakSanitizer's own check stops the process's threads and
    // costs tens of milliseconds).
    if (g_slots != nullptr && !g_overflow && g_live == 0)
        return false;
    const bool leaked = __lsan_do_recoverable_leak_check() != 0;
    if (leaked && g_slots != nullptr && !g_overflow) {
        Slot* slots = g_slots;
        g_slots = nullptr;  // the marking itself is not noted
        for (std::size_t i = 0; i < kSlots; ++i)
            if (slots[i].generation == g_generation && slots[i].block != kRemoved)
                __lsan_ignore_object(reinterpret_cast<const void*>(slots[i].block));
        g_slots = slots;
    }
    ++g_generation;
    g_count = 0;
    g_live = 0;
    g_overflow = false;
    return leaked;
#else
    return false;
#endif
}

}  // namespace fuzz
