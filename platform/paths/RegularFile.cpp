#include "platform/paths/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void FileCloser::operator()(std::FILE* file) const
{
    if (file != nullptr)
        std::fclose(file);
}

namespace {

// A descriptor of the regular file, or -1. O_NONBLOCK keeps the open itself from
// waiting for a writer when the name is a FIFO; regular files ignore it.
int OpenRegular(const std::string& path, std::uint64_t maxBytes, std::uint64_t* size = nullptr)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        std::uint64_t(info.st_size) > maxBytes) {
        ::close(fd);
        return -1;
    }
    if (size != nullptr)
        *size = std::uint64_t(info.st_size);
    return fd;
}

}  // namespace

RegularDescriptor::RegularDescriptor(RegularDescriptor&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size)
{
    other.m_fd = -1;
}

RegularDescriptor& RegularDescriptor::operator=(RegularDescriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        other.m_fd = -1;
    }
    return *this;
}

RegularDescriptor::~RegularDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RegularDescriptor OpenRegularDescriptor(const std::string& path, std::uint64_t maxBytes)
{
    std::uint64_t size = 0;
    const int fd = OpenRegular(path, maxBytes, &size);
    return fd < 0 ? RegularDescriptor() : RegularDescriptor(fd, size);
}

FilePointer OpenRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    const int fd = OpenRegular(path, maxBytes);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return FilePointer(file);
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    const int fd = OpenRegular(path, maxBytes);
    if (fd < 0)
        return std::nullopt;
    // The file may have grown since it was measured: at most maxBytes are taken,
    // and one byte more means it is too large after all.
    std::string bytes;
    char buffer[65536];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        if (bytes.size() + std::uint64_t(got) > maxBytes) {
            failed = true;
            break;
        }
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return bytes;
}

}  // namespace platform
