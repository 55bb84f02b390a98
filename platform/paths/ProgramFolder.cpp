/*
 * Resolves the program folder from a mutex-guarded override, then the PROGRAM_FOLDER environment
 * variable, then the executable's folder, and derives the data folder from it.
 */
#include "platform/paths/ProgramFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex g_overrideMutex;
std::optional<std::filesystem::path> g_override;

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // When /proc/self/exe cannot be read, the current working directory stands in.
    if (error || exe.empty())
        return std::filesystem::current_path(error);
    return exe.parent_path();
}

}  // namespace

std::filesystem::path ProgramFolder()
{
    {
        std::lock_guard lock(g_overrideMutex);
        // The override is copied out under the lock, so a concurrent SetProgramFolder cannot
        // change it mid-read.
        if (g_override)
            return *g_override;
    }
    if (const char* env = std::getenv("PROGRAM_FOLDER"); env != nullptr && *env != '\0')
        return std::filesystem::path(env);
    // Only the executable's folder is cached; the override and the environment variable are read
    // on every call, so later changes to either still take effect.
    static const std::filesystem::path executableFolder = ExecutableFolder();
    return executableFolder;
}

void SetProgramFolder(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(folder);
}

std::filesystem::path DataFolder()
{
    return ProgramFolder() / "data";
}

}  // namespace platform
