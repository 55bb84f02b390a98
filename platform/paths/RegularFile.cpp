#include "platform/paths/RegularFile.h"

#include <cerrno>
#include <cstring>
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

// What a file that is no regular file is, for a reason a reader understands.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no file";
}

// The regular file, or an empty descriptor with `why` set. O_NONBLOCK keeps
// the open itself from waiting for a writer when the name is a FIFO; regular
// files ignore it.
UniqueFd OpenRegular(const std::string& path, std::uint64_t maxBytes, std::uint64_t* size = nullptr,
                     Status* why = nullptr)
{
    auto refuse = [&](const std::string& reason) {
        if (why != nullptr)
            *why = Status::Error(path + ": " + reason);
        return UniqueFd();
    };
    UniqueFd fd;
    do {
        fd.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse(std::string("not a regular file (") + KindOf(info.st_mode) + ")");
    if (info.st_size < 0 || std::uint64_t(info.st_size) > maxBytes)
        return refuse("too large (" + std::to_string(info.st_size) + " bytes; at most " + std::to_string(maxBytes) +
                      " are read)");
    if (size != nullptr)
        *size = std::uint64_t(info.st_size);
    return fd;
}

}  // namespace

UniqueFd OpenRegularDescriptor(const std::string& path, std::uint64_t maxBytes, std::uint64_t& size, Status* why)
{
    size = 0;
    return OpenRegular(path, maxBytes, &size, why);
}

FilePointer OpenRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    UniqueFd fd = OpenRegular(path, maxBytes);
    if (!fd)
        return nullptr;
    std::FILE* file = ::fdopen(fd.Get(), "rb");
    if (file == nullptr)
        return nullptr;
    fd.Release();  // the stream's now
    return FilePointer(file);
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    const UniqueFd fd = OpenRegular(path, maxBytes);
    if (!fd)
        return std::nullopt;
    // The file may have grown since it was measured: at most maxBytes are taken,
    // and one byte more means it is too large after all.
    std::string bytes;
    char buffer[65536];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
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
    if (failed)
        return std::nullopt;
    return bytes;
}

}  // namespace platform
