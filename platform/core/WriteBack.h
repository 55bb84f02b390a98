#pragma once
// Starts the disk's writing of a file's bytes while the rest of the file still
// arrives, so the sync that later makes the file durable waits only for what
// was written last (and the file's own metadata) rather than for all of it.
// Only a hint: nothing is waited for, a failure is left for that sync to
// report, and a file that is never synced is no more durable than before. One
// owner, one descriptor, bytes written in order from the start of the file.

#include <cstdint>

namespace platform {

class WriteBack {
public:
    static constexpr std::int64_t kStep = 256 * 1024;

    explicit WriteBack(int fd) : m_fd(fd) {}

    // The file's first `end` bytes are written: starts their writing once a
    // whole step of them is not started yet.
    void Reached(std::int64_t end);
    // Starts the writing of every written byte not started yet (`end` bytes).
    void StartRest(std::int64_t end);

private:
    void Start(std::int64_t end);

    const int m_fd;
    std::int64_t m_started = 0;
};

}  // namespace platform
