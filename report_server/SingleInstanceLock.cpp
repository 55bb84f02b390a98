/*
 * Takes the lock by opening the lock file, created when missing, and taking a non-blocking
 * exclusive flock on it; the lock is held for as long as that descriptor stays open.
 */
#include "report_server/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool SingleInstanceLock::Acquire(const std::filesystem::path& lockFile)
{
    if (m_fd >= 0)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}
