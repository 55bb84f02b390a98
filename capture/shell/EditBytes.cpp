/*
 * Two byte helpers: ReadAt loops over pread until the whole range is in the buffer, and Trimmed
 * cuts the trailing padding off a text value.
 */
#include "capture/shell/EditBytes.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace edit_bytes {

bool ReadAt(int fd, std::uint64_t position, void* buffer, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, off_t(position));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before size bytes arrived, which is reported as a
        // failure.
        if (n <= 0) return false;
        p += n;
        position += std::uint64_t(n);
        size -= std::size_t(n);
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

}  // namespace edit_bytes
