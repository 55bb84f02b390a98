#include "intake/storage/NumberedFile.h"

#include "intake/storage/UniqueFile.h"
#include "platform/core/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kMaxAttempts = 100000;  // names taken in a row before giving up
}  // namespace

std::optional<std::filesystem::path> CreateNumberedFile(const std::filesystem::path& folder,
                                                        const NumberedName& name, long& counter)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::filesystem::path path = folder / name(counter);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno == EEXIST)
            ++counter;
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            LOG_WARNING("create " << path.string() << ": " << std::strerror(errno));
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> WriteNumberedFile(const std::filesystem::path& folder,
                                                       const NumberedName& name, long& counter,
                                                       std::string_view bytes)
{
    std::string side = (folder / ".numbered-XXXXXX").string();
    int fd = CreateUniqueFile(side);
    if (fd < 0) {
        LOG_WARNING("create a file in " << folder.string() << ": " << std::strerror(errno));
        return std::nullopt;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    bool ok = written == bytes.size();
    ::close(fd);
    std::optional<std::filesystem::path> result;
    if (ok)
        result = LinkNumberedFile(folder, name, counter, side);
    ::unlink(side.c_str());
    return result;
}

std::optional<std::filesystem::path> LinkNumberedFile(const std::filesystem::path& folder,
                                                      const NumberedName& name, long& counter,
                                                      const std::filesystem::path& file)
{
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::filesystem::path path = folder / name(counter);
        int rc = ::link(file.c_str(), path.c_str());
        if (rc == 0 || errno == EEXIST)
            ++counter;
        if (rc == 0)
            return path;
        if (errno != EEXIST) {
            LOG_WARNING("create " << path.string() << ": " << std::strerror(errno));
            return std::nullopt;
        }
    }
    return std::nullopt;
}
