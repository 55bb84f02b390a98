/*
 * Fills the six trailing X of a pattern with random letters and digits and creates that file
 * exclusively, drawing a new suffix each time the name is already taken, up to 1000 times.
 */
#include "intake/storage/UniqueFile.h"

#include <cerrno>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view kSuffix = "XXXXXX";
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAttempts = 1000;

}  // namespace

int CreateUniqueFile(std::string& pattern)
{
    if (pattern.size() < kSuffix.size() || std::string_view(pattern).substr(pattern.size() - kSuffix.size()) != kSuffix) {
        errno = EINVAL;
        return -1;
    }
    // One generator per thread, so calls from several threads need no lock.
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::gettid())};
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    const std::size_t at = pattern.size() - kSuffix.size();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        for (std::size_t i = 0; i < kSuffix.size(); ++i)
            pattern[at + i] = kLetters[pick(random)];
        // 0666: the kernel takes the umask off, as for any file a program creates.
        const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a taken name is retried; any other open error returns -1 with open's errno.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
