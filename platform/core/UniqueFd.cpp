/*
 * Moves and replaces the one owned descriptor, closing the old one.
 */
#include "platform/core/UniqueFd.h"

#include <unistd.h>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void UniqueFd::Reset(int fd)
{
    // Reset(Get()) must not close what it keeps.
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

}  // namespace platform
