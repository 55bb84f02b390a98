// Preloaded into storescp by kelvane_store_bench to make it as durable as the
// storage gate: every file it closes after writing under SYNC_BEFORE_ANSWER_DIR
// is synced, then its folder, before fclose returns. storescp writes an object
// with one fclose before it sends the object's answer, so each success then
// follows the same two flushes the gate waits for (the file, its folder entry).
//
//   LD_PRELOAD=libsync_before_answer.so SYNC_BEFORE_ANSWER_DIR=/abs/folder storescp ...

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using FcloseFunction = int (*)(FILE*);

FcloseFunction RealFclose()
{
    static FcloseFunction real = reinterpret_cast<FcloseFunction>(dlsym(RTLD_NEXT, "fclose"));
    return real;
}

// The folder whose files are synced, resolved once; empty when unset.
const std::string& SyncedFolder()
{
    static const std::string folder = [] {
        const char* given = getenv("SYNC_BEFORE_ANSWER_DIR");
        char resolved[PATH_MAX];
        if (given == nullptr || realpath(given, resolved) == nullptr)
            return std::string();
        return std::string(resolved) + "/";
    }();
    return folder;
}

// The path of a descriptor open for writing, or empty.
std::string WrittenPath(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return {};
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return {};
    return std::string(target, static_cast<size_t>(n));
}

}  // namespace

extern "C" int fclose(FILE* stream)
{
    const std::string& folder = SyncedFolder();
    const int fd = stream != nullptr ? fileno(stream) : -1;
    const std::string path = (!folder.empty() && fd >= 0) ? WrittenPath(fd) : std::string();
    const bool synced = !path.empty() && path.compare(0, folder.size(), folder) == 0;
    if (synced) {
        fflush(stream);
        fsync(fd);
    }
    const int result = RealFclose()(stream);
    if (synced) {
        const std::string parent = path.substr(0, path.rfind('/') + 1);
        const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return result;
}
