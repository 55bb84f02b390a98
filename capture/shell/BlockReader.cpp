/*
 * Serves positioned reads from one 64 KiB block of the file kept in memory. A read inside that
 * block is copied out of it. A miss refills the block starting at the requested position. Large
 * reads, and reads that run past the recorded size, go straight to the file.
 */
#include "capture/shell/BlockReader.h"

#include "capture/shell/EditBytes.h"

#include <algorithm>
#include <cstring>

void BlockReader::Attach(int fd, std::uint64_t size) {
    m_fd = fd;
    m_size = size;
    m_start = 0;
    m_length = 0;
}

bool BlockReader::Read(std::uint64_t position, void* buffer, std::size_t size) {
    if (size == 0) return true;
    // A hit needs the whole range inside the block. The check is written as differences, so no sum
    // can overflow, and an empty block (m_length 0) never matches a non-empty read.
    if (position >= m_start && position - m_start <= m_length && size <= m_length - (position - m_start)) {
        std::memcpy(buffer, m_block.data() + (position - m_start), size);
        return true;
    }
    if (size > kBlock / 2 || position >= m_size || m_size - position < size) {
        return edit_bytes::ReadAt(m_fd, position, buffer, size);
    }
    m_block.resize(kBlock);
    // Fills from the requested position to the smaller of a block or the file's end: at position 0
    // of a 10,000-byte file, fill is 10,000, so the whole file comes in one read.
    const std::size_t fill = std::size_t(std::min<std::uint64_t>(kBlock, m_size - position));
    if (!edit_bytes::ReadAt(m_fd, position, m_block.data(), fill)) {
        // The file may have shrunk since its size was taken: read just what was asked.
        m_length = 0;
        return edit_bytes::ReadAt(m_fd, position, buffer, size);
    }
    m_start = position;
    m_length = fill;
    // Cannot overrun: size is at most half a block and at most m_size - position, so it never
    // exceeds fill.
    std::memcpy(buffer, m_block.data(), size);
    return true;
}
