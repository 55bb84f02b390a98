#pragma once
// The FTP control's settings: the UID root of section "config" and the FTP keys of
// section "Skiffle" of the host's INI file (texts GBK in the file, UTF-8 here), the
// password kept protected by SecretBox. One set is held for the whole library
// (Shared()). UI thread; a file that cannot be read gives the defaults, a write that
// fails is a Status.

#include "platform/core/Status.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace skiffle {

inline constexpr std::string_view kDefaultUidRoot = "1.9.46.345678.89.4.1.8";
inline constexpr std::string_view kDevice16P = "安科核磁16P系统";
inline constexpr std::string_view kDeviceP8 = "西门子核磁 MAGNETOM P8";
inline constexpr std::string_view kDeviceEct = "ECT1";

struct SkiffleSettings {
    std::string uidRoot{kDefaultUidRoot};
    std::string device;
    std::string host;
    std::string user;
    std::string password;  // plain, in memory only
    std::string temp;      // remote search pattern: folder, then a file pattern

    // Reads "MachineUID" and the five FTP keys (not "database").
    static SkiffleSettings Load(const std::filesystem::path& iniFile);
    // Writes "device", "host", "user", the protected "password" and "temp"; the
    // file is made private to its owner (0600), whatever the umask.
    platform::Status SaveFtp(const std::filesystem::path& iniFile) const;

    // The library's one set.
    static SkiffleSettings& Shared();
};

// "database" of section "Skiffle" (the bookkeeping database, relative to currentpath).
std::string ReadDatabaseName(const std::filesystem::path& iniFile);
platform::Status WriteDatabaseName(const std::filesystem::path& iniFile, std::string_view name);

// The remote folder: "temp" up to and including its last "/" ("" without one).
std::string RemoteFolder(std::string_view temp);
// The file pattern: what follows the remote folder ("*" when nothing does).
std::string RemotePattern(std::string_view temp);

}  // namespace skiffle
