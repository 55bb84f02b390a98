#pragma once
// The one owner of a file or socket descriptor in this system: it closes the
// descriptor when it goes (or on Reset), moves but never copies, and may hand
// the descriptor on (Release). Empty when it holds none (-1). One thread at a
// time; closing ignores errors (a writer that must know syncs first).

#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    explicit operator bool() const { return IsOpen(); }
    // The descriptor, now the caller's to close; the object is empty.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and holds `fd` instead.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace platform
