#pragma once
// Keeps a second report server from running against the same machine settings: an
// exclusive, non-blocking flock on a lock file, held until this object is
// destroyed or the process ends (the kernel releases it even after a crash).
// Non-copyable; any thread. Acquire reports failure as false.

#include <filesystem>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock; false when another holds it or the
    // file cannot be made.
    bool Acquire(const std::filesystem::path& lockFile);
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
