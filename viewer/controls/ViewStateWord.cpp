/*
 * Holds the library's module-wide state in function-local statics, built on first use. The word
 * changes by a masked compare-and-swap. SetSeriesIndex writes both the full index and its low
 * byte, and the base path is computed once under a mutex unless SetBasePath set it first.
 */
#include "viewer/controls/ViewStateWord.h"

#include "viewer/image/annotation/CShapeTool.h"

#include "platform/paths/ProgramFolder.h"

#include <mutex>

namespace view_module {

namespace {
std::mutex& PathMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& PathValue()
{
    static std::string path;
    return path;
}
bool& PathSet()
{
    static bool set = false;
    return set;
}
}  // namespace

std::atomic<uint32_t>& ViewState()
{
    static std::atomic<uint32_t> state{kInitialViewState};
    return state;
}

void AssignViewState(uint32_t mask, uint32_t value)
{
    // On failure, compare_exchange_weak reloads old, so the loop retries with the fresh value
    // until no other writer came between; bits outside mask are kept.
    uint32_t old = ViewState().load();
    while (!ViewState().compare_exchange_weak(old, (old & ~mask) | (value & mask))) {
    }
}

std::atomic<int>& FullSeriesIndex()
{
    static std::atomic<int> index{0};
    return index;
}

void SetSeriesIndex(int index)
{
    FullSeriesIndex() = index;
    // Only the low byte goes into the word, at bit 4: index 300 stores 44 there, while
    // FullSeriesIndex keeps 300.
    AssignViewState(kViewStateSeriesMask, uint32_t(index & 0xFF) << 4);
}

std::atomic<int>& RunningCinePlayers()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<bool>& OpenCloseGuard()
{
    static std::atomic<bool> guard{false};
    return guard;
}

std::string BasePath()
{
    std::lock_guard<std::mutex> lock(PathMutex());
    if (!PathSet()) {
        std::string folder = platform::ProgramFolder().string();
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        PathValue() = folder;
        PathSet() = true;
    }
    return PathValue();
}

void SetBasePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(PathMutex());
    PathValue() = path;
    PathSet() = true;
}

void ResetForTests()
{
    ViewState() = kInitialViewState;
    CShapeTool::SetDrawingKind(0);
    FullSeriesIndex() = 0;
    RunningCinePlayers() = 0;
    OpenCloseGuard() = false;
    std::lock_guard<std::mutex> lock(PathMutex());
    PathSet() = false;
}

}  // namespace view_module
