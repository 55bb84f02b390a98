/*
 * Loads a frame-grabber device library from the program folder by a bare configured name. The name
 * is first mapped to a file name, then the library is opened with dlopen. Every name in
 * kRequiredExports must resolve before the entry table is filled. Failures return null and set the
 * error text. The library is closed when its DeviceLibrary is destroyed.
 */
#include "capture/shell/DeviceLibrary.h"

#include "platform/paths/ProgramFolder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

// Load checks each of these names with dlsym before filling any entry, so a library lacking one is
// refused as a whole.
const char* const DeviceLibrary::kRequiredExports[28] = {
    "VxD_Initialize",    "VxD_GetImageDeviceInfo", "VxD_GetImageFrames", "VxD_HardwareContorl",
    "VxD_UpDate",        "VxD_WriteImageLut",      "VxD_ReadGrayRow",    "VxD_ReadRGBRow",
    "VxD_WriteGrayRow",  "VxD_WriteRGBRow",        "VxD_ReadGrayRect",   "VxD_ReadRGBRect",
    "VxD_WriteGrayRect", "VxD_WriteRGBRect",       "VxD_SetRegion",      "VxD_GetImageBuffer",
    "VxD_SelectBank",    "VxD_GrabFrame",          "VxD_FreezeVideo",    "VxD_UnFreezeVideo",
    "VxD_WriteInputLut", "VxD_ReadInputLut",       "VxD_SetPen",         "VxD_ReadImageLut",
    "VxD_ReadGraphRow",  "VxD_WriteGraphRow",      "VxD_DrawLine",       "VxD_ClearGraph",
};

std::filesystem::path DeviceLibrary::DeviceFolder() { return platform::ProgramFolder(); }

std::string DeviceLibrary::FileNameFor(std::string_view name)
{
    // Any folder part, or "." and "..", would reach outside the device folder, so only a bare file
    // name passes.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos)
        return {};
    // Bytes below 0x20 are rejected; the unsigned cast keeps bytes of 0x80 and above from counting
    // as negative.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return {};
    std::string file(name);
    // Suffixes compare case-insensitively, so "Cam.DLL" is treated like "Cam.dll".
    auto endsWith = [&file](std::string_view suffix) {
        if (file.size() < suffix.size())
            return false;
        return std::equal(suffix.rbegin(), suffix.rend(), file.rbegin(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    // "Cam.DLL" becomes "Cam.so", "Cam.so" stays, and "Cam" becomes "Cam.so".
    if (endsWith(".dll"))
        file.replace(file.size() - 4, 4, ".so");
    else if (!endsWith(".so"))
        file += ".so";
    // A name that was only ".dll" or ".so" leaves no base name, and is refused.
    if (file == ".so")
        return {};
    return file;
}

std::unique_ptr<DeviceLibrary> DeviceLibrary::Load(std::string_view name, std::string& error)
{
    const std::string file = FileNameFor(name);
    if (file.empty()) {
        error = "\"" + std::string(name) + "\" is not a bare library name";
        return nullptr;
    }
    const std::filesystem::path path = DeviceFolder() / file;
    // RTLD_NOW resolves all of the library's symbols at load, so unresolved ones fail here.
    // RTLD_LOCAL keeps its symbols out of the global namespace, so two device libraries with the
    // same export names do not collide.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror's text is preferred; the generic message covers a null from it.
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path.string();
        return nullptr;
    }
    // Wrapped at once so that each early return below closes the module through the destructor.
    std::unique_ptr<DeviceLibrary> library(new DeviceLibrary(module, path));
    // The stem drops the folder and the ".so": "/opt/app/Cam.so" gives "Cam".
    library->m_moduleName = path.stem().string();
    for (const char* exportName : kRequiredExports) {
        if (dlsym(module, exportName) == nullptr) {
            error = path.string() + " lacks " + exportName;
            return nullptr;
        }
    }
    auto find = [module](const char* symbol) { return dlsym(module, symbol); };
    DeviceEntries& e = library->m_entries;
    e.Initialize = reinterpret_cast<VxD_Initialize_t>(find("VxD_Initialize"));
    e.GetImageDeviceInfo = reinterpret_cast<VxD_GetImageDeviceInfo_t>(find("VxD_GetImageDeviceInfo"));
    e.GetImageFrames = reinterpret_cast<VxD_GetImageFrames_t>(find("VxD_GetImageFrames"));
    e.HardwareContorl = reinterpret_cast<VxD_HardwareContorl_t>(find("VxD_HardwareContorl"));
    e.UpDate = reinterpret_cast<VxD_UpDate_t>(find("VxD_UpDate"));
    e.WriteImageLut = reinterpret_cast<VxD_Lut_t>(find("VxD_WriteImageLut"));
    e.ReadGrayRow = reinterpret_cast<VxD_Row_t>(find("VxD_ReadGrayRow"));
    e.ReadRGBRow = reinterpret_cast<VxD_Row_t>(find("VxD_ReadRGBRow"));
    e.WriteGrayRow = reinterpret_cast<VxD_Row_t>(find("VxD_WriteGrayRow"));
    e.WriteRGBRow = reinterpret_cast<VxD_Row_t>(find("VxD_WriteRGBRow"));
    e.ReadGrayRect = reinterpret_cast<VxD_Rect_t>(find("VxD_ReadGrayRect"));
    e.ReadRGBRect = reinterpret_cast<VxD_Rect_t>(find("VxD_ReadRGBRect"));
    e.WriteGrayRect = reinterpret_cast<VxD_Rect_t>(find("VxD_WriteGrayRect"));
    // The two optional entries may stay null; callers must check them before calling.
    e.BeginHeadWare = reinterpret_cast<VxD_HeadWare_t>(find("Begin_HeadWare"));
    e.ExitHeadWare = reinterpret_cast<VxD_HeadWare_t>(find("Exit_HeadWare"));
    return library;
}

DeviceLibrary::~DeviceLibrary()
{
    if (m_module != nullptr)
        dlclose(m_module);
}
