#pragma once
// One loaded frame-grabber device library: a shared object named by a bare name
// in the program's device folder (the program folder), with its 28 required VxD_
// entry points and the optional Begin_HeadWare/Exit_HeadWare. Unloaded when
// destroyed (calling nothing). Load fails, with the reason, for a name that is
// not bare, a library that cannot be loaded or one that lacks a required export.

#include "common/loadable/FrameGrabberDevice.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct DeviceEntries {
    VxD_Initialize_t Initialize = nullptr;
    VxD_GetImageDeviceInfo_t GetImageDeviceInfo = nullptr;
    VxD_GetImageFrames_t GetImageFrames = nullptr;
    VxD_HardwareContorl_t HardwareContorl = nullptr;
    VxD_UpDate_t UpDate = nullptr;
    VxD_Lut_t WriteImageLut = nullptr;
    VxD_Row_t ReadGrayRow = nullptr;
    VxD_Row_t ReadRGBRow = nullptr;
    VxD_Row_t WriteGrayRow = nullptr;
    VxD_Row_t WriteRGBRow = nullptr;
    VxD_Rect_t ReadGrayRect = nullptr;
    VxD_Rect_t ReadRGBRect = nullptr;
    VxD_Rect_t WriteGrayRect = nullptr;
    VxD_HeadWare_t BeginHeadWare = nullptr;  // optional
    VxD_HeadWare_t ExitHeadWare = nullptr;   // optional
};

class DeviceLibrary {
public:
    // The names of the 28 exports a device library must offer.
    static const char* const kRequiredExports[28];

    // The folder device libraries are loaded from: the program folder.
    static std::filesystem::path DeviceFolder();
    // The file name a configured device name stands for: a bare name (no folder,
    // not "." or "..", no control characters); ".dll" becomes ".so" and a name
    // without ".so" gets it. Empty when the name is not bare.
    static std::string FileNameFor(std::string_view name);

    static std::unique_ptr<DeviceLibrary> Load(std::string_view name, std::string& error);

    ~DeviceLibrary();
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;

    const DeviceEntries& Entries() const { return m_entries; }
    // The module name, e.g. "Pewterly" for "Pewterly.so".
    const std::string& ModuleName() const { return m_moduleName; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    DeviceLibrary(void* module, std::filesystem::path path) : m_module(module), m_path(std::move(path)) {}

    void* m_module;
    std::filesystem::path m_path;
    std::string m_moduleName;
    DeviceEntries m_entries;
};
