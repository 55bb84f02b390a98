#pragma once
// Positioned reads of one open file through a block of it held in memory: reads
// that fall inside the block cost no system call, so walking a file's many small
// element headers reads it a block at a time (a small file in one read). Reads
// larger than half a block go straight to the file. Does not own the descriptor;
// one thread. Fails as edit_bytes::ReadAt does (read error, file ends first).

#include <cstddef>
#include <cstdint>
#include <vector>

class BlockReader {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // Reads from fd, a file of size bytes; forgets any block held.
    void Attach(int fd, std::uint64_t size);
    void Detach() { Attach(-1, 0); }

    bool Read(std::uint64_t position, void* buffer, std::size_t size);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
};
