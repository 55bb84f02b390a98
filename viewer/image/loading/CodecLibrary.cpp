/*
 * Opens codec libraries from the program folder by file name and shares each handle per full path
 * through a mutex-guarded map, so repeated constructions reuse one dlopen. Failed opens are never
 * stored, so each later construction retries.
 */
#include "viewer/image/loading/CodecLibrary.h"

#include "platform/core/Log.h"
#include "platform/paths/ProgramFolder.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

// Loaded libraries by path; their handles stay open until the process ends.
std::mutex g_librariesLock;
std::map<std::string, void*>& Libraries()
{
    // Never deleted, so the map stays valid during static destruction.
    static auto* libraries = new std::map<std::string, void*>();
    return *libraries;
}

}  // namespace

CodecLibrary::CodecLibrary(const char* fileName)
{
    const std::string path = (platform::ProgramFolder() / fileName).string();
    std::lock_guard<std::mutex> lock(g_librariesLock);
    auto& libraries = Libraries();
    if (auto it = libraries.find(path); it != libraries.end()) {
        m_handle = it->second;
        return;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        LOG_WARNING("codec library not loaded: " << dlerror());
        return;
    }
    libraries[path] = m_handle;
}

void* CodecLibrary::Find(const char* exportName) const
{
    return m_handle ? dlsym(m_handle, exportName) : nullptr;
}
