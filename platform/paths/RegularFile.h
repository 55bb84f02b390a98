#pragma once
// Reads of files named from outside (a host's argument, a setting, a name found
// in a folder): the file is opened without blocking, must be a regular file once
// links are followed (a FIFO, a device such as /dev/zero or a folder never is),
// and is refused when it is larger than the caller's limit for its kind. A
// refused file gives the same result as a missing one (the descriptor's opener
// may ask why), so no read can hang on a pipe that nobody writes or run on
// without end. Any thread.

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* file) const;
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// No limit on the size (DICOM files, whose size is their own business).
constexpr std::uint64_t kAnyFileSize = UINT64_MAX;

// The regular file at path, open for reading bytes at its start, when it is at
// most maxBytes long; null when it is missing, not a regular file or too large.
FilePointer OpenRegularFile(const std::string& path, std::uint64_t maxBytes);

// The regular file at path as an open descriptor (closed when its UniqueFd
// goes), for readers that read at offsets (pread) without a stream's buffer and
// seeks; `size` is its size at the open. Empty when the file is missing, not a
// regular file or too large; `why`, when given, then says why in a sentence
// that names the path: missing (the system's reason), not a regular file (and
// what it is: a folder, a FIFO, a device, a socket), or too large.
UniqueFd OpenRegularDescriptor(const std::string& path, std::uint64_t maxBytes, std::uint64_t& size,
                               Status* why = nullptr);

// The whole contents of the regular file at path when it is at most maxBytes
// long; nullopt as for OpenRegularFile, or when reading fails.
std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes);

}  // namespace platform
