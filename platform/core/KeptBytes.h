#pragma once
// A copy of the bytes a receiver writes to a file, kept in memory so that they
// can be judged without reading the file back: bytes are appended as they are
// written, up to a bound; past it (or once the receiver says a write failed) the
// copy is dropped and Bytes() answers nullopt, so the caller reads the file
// instead. The buffer comes from a process-wide pool (BufferPool.h) and goes back
// to it when the copy is released, so the next object does not fault fresh pages
// in. One owner at a time; the pool itself is thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

class KeptBytes {
public:
    explicit KeptBytes(std::size_t bound) : m_bound(bound) {}
    ~KeptBytes() { Release(); }
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;

    // Appends `size` bytes while they fit the bound; else drops the copy.
    void Append(const void* data, std::size_t size);
    // Drops the copy: what is written no longer matches it.
    void Stop();
    // Exactly the bytes appended since the last Release; nullopt once dropped.
    std::optional<std::span<const std::uint8_t>> Bytes() const;
    // Gives the buffer back to the pool and starts an empty copy.
    void Release();

private:
    const std::size_t m_bound;
    std::vector<std::uint8_t> m_bytes;
    bool m_keeping = true;
};

}  // namespace platform
