#pragma once
// Byte buffers handed on from one user to the next: a buffer grown for one
// received object serves the next without the page faults a fresh one takes for
// every 4 KB it grows through. Keeps at most `count` buffers, none with more
// than `largest` bytes of capacity (larger ones are freed when given back).
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class BufferPool {
public:
    BufferPool(std::size_t count, std::size_t largest) : m_count(count), m_largest(largest) {}

    // An empty buffer, with the capacity of one given back when there is one.
    std::vector<std::uint8_t> Take();
    // Keeps `buffer` for the next Take when there is room; `buffer` is left
    // empty, without capacity, either way.
    void GiveBack(std::vector<std::uint8_t>& buffer);

private:
    const std::size_t m_count;
    const std::size_t m_largest;
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_spares;
};

}  // namespace platform
