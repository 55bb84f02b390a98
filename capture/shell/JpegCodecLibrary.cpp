/*
 * Loads one codec library by path from the program folder and keeps it open, with its SaveJpeg
 * entry, for the object's lifetime.
 */
#include "capture/shell/JpegCodecLibrary.h"

#include "platform/paths/ProgramFolder.h"

#include <dlfcn.h>

std::unique_ptr<JpegCodecLibrary> JpegCodecLibrary::Load(int bitsAllocated, std::string& error) {
    const char* name = bitsAllocated == 8 ? kMarrowin08Library : kMarrowin12Library;
    const std::string path = (platform::ProgramFolder() / name).string();
    // RTLD_NOW resolves the library's symbols at load, so unresolved dependencies fail here rather
    // than at the first SaveJpeg call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    auto saveJpeg = reinterpret_cast<SaveJpegFunction>(dlsym(module, kSaveJpegExport));
    if (saveJpeg == nullptr) {
        error = std::string(name) + " has no " + kSaveJpegExport;
        // Closed before returning, so a library that lacks the entry is not left loaded.
        dlclose(module);
        return nullptr;
    }
    return std::unique_ptr<JpegCodecLibrary>(new JpegCodecLibrary(module, saveJpeg));
}

JpegCodecLibrary::~JpegCodecLibrary() { dlclose(m_module); }
