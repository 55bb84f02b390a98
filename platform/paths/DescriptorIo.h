#pragma once
// Whole reads and writes on an open file descriptor: the loops every writer of a
// file needs, since write() and pread() may move fewer bytes than asked and a
// signal may interrupt them before any byte moved (EINTR: tried again). They fail
// only on a real error (errno says which) or when a read meets the end of the file
// (errno untouched). Any thread; the descriptor stays the caller's.

#include <cstddef>
#include <cstdint>

namespace platform {

// Writes all n bytes at the descriptor's position; false on an error.
bool WriteAll(int fd, const void* bytes, std::size_t n);

// Reads exactly n bytes at offset `at` (pread: the position is left alone); false
// on an error or when the file ends first.
bool ReadAllAt(int fd, void* into, std::size_t n, std::uint64_t at);

}  // namespace platform
