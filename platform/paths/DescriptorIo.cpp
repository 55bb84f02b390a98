/*
 * Wraps write() and pread() in loops that retry on EINTR and continue after partial transfers.
 */
#include "platform/paths/DescriptorIo.h"

#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

namespace platform {

bool WriteAll(int fd, const void* bytes, std::size_t n)
{
    const auto* next = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t put = ::write(fd, next, n);
        if (put < 0 && errno == EINTR)
            continue;
        // A return of 0 is failure too, to avoid spinning forever; errno is then left as it was.
        if (put <= 0)
            return false;
        next += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadAllAt(int fd, void* into, std::size_t n, std::uint64_t at)
{
    auto* bytes = static_cast<char*>(into);
    for (std::size_t done = 0; done < n;) {
        // The offset advances with done, so a retry after a short read continues where the last
        // one stopped.
        const ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace platform
