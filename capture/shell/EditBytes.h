#pragma once
// Byte-level reading shared by the DICOM file object and the media-directory
// reader: positioned reads of a whole range from a file descriptor, little-endian
// numbers, and text values without their padding. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace edit_bytes {

// Reads exactly size bytes at position (retrying interrupted and short reads);
// false on a read error or when the file ends first.
bool ReadAt(int fd, std::uint64_t position, void* buffer, std::size_t size);

inline std::uint16_t U16At(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t U32At(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The tag of an element header: group, then element, each little-endian.
inline std::uint32_t TagAt(const std::uint8_t* p) { return (std::uint32_t(U16At(p)) << 16) | U16At(p + 2); }

// A text value without its trailing NUL and space padding.
std::string_view Trimmed(std::string_view text);

}  // namespace edit_bytes
