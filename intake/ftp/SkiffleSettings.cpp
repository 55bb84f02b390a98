/*
 * Reads and writes the control's settings in a GBK-encoded profile file, converting every text to
 * and from UTF-8 at this boundary. The FTP password goes through SecretBox: SaveFtp converts it to
 * GBK and then protects it, while Load reveals it and then converts it back, so both sides handle
 * the same bytes. RemoteFolder and RemotePattern split the temp setting into a folder and a file
 * pattern.
 */
#include "intake/ftp/SkiffleSettings.h"

#include "intake/ftp/SecretBox.h"
#include "platform/core/Log.h"
#include "platform/settings/ProfileFile.h"
#include "platform/text/GbkCodec.h"

namespace skiffle {
namespace {

constexpr std::string_view kSection = "Skiffle";

std::string ReadText(const platform::ProfileFile& file, std::string_view section, std::string_view key,
                     std::string_view defaultValue = {})
{
    return platform::GbkToUtf8Replacing(file.GetString(section, key, defaultValue));
}

platform::Status WriteText(platform::ProfileFile& file, std::string_view key, std::string_view utf8)
{
    std::optional<std::string> gbk = platform::Utf8ToGbk(utf8);
    if (!gbk)
        return platform::Status::Error("the value of \"" + std::string(key) + "\" cannot be written in GBK");
    return file.WriteString(kSection, key, *gbk);
}

}  // namespace

SkiffleSettings SkiffleSettings::Load(const std::filesystem::path& iniFile)
{
    platform::ProfileFile file(iniFile);
    SkiffleSettings settings;
    // Only the UID root comes from the "config" section and has a default; the other keys read as
    // empty when absent.
    settings.uidRoot = ReadText(file, "config", "MachineUID", kDefaultUidRoot);
    settings.device = ReadText(file, kSection, "device");
    settings.host = ReadText(file, kSection, "host");
    settings.user = ReadText(file, kSection, "user");
    settings.temp = ReadText(file, kSection, "temp");
    std::string stored = file.GetString(kSection, "password");
    std::optional<std::string> password = SecretBox().Reveal(stored);
    // A marked password that cannot be decrypted, for instance because the key file is gone, does
    // not fail the load; it becomes empty.
    if (!password) {
        LOG_WARNING("the FTP password in " << iniFile << " cannot be read back; it is taken as empty");
        password = std::string();
    }
    settings.password = platform::GbkToUtf8Replacing(*password);
    return settings;
}

platform::Status SkiffleSettings::SaveFtp(const std::filesystem::path& iniFile) const
{
    // The file keeps the FTP login's password (protected, but its owner's alone).
    platform::ProfileFile file(iniFile, platform::FileAccess::Private);
    std::optional<std::string> gbkPassword = platform::Utf8ToGbk(password);
    if (!gbkPassword)
        return platform::Status::Error("the password cannot be written in GBK");
    std::optional<std::string> protectedPassword = SecretBox().Protect(*gbkPassword);
    if (!protectedPassword)
        return platform::Status::Error("the password cannot be protected (key file unavailable)");
    // Keys are written in this order, and the first failure returns at once, leaving the later
    // keys unwritten.
    for (auto [key, value] : {std::pair<std::string_view, const std::string*>{"device", &device},
                              {"host", &host}, {"user", &user}}) {
        if (platform::Status status = WriteText(file, key, *value); !status.ok())
            return status;
    }
    if (platform::Status status = file.WriteString(kSection, "password", *protectedPassword); !status.ok())
        return status;
    return WriteText(file, "temp", temp);
}

SkiffleSettings& SkiffleSettings::Shared()
{
    // The shared settings are default-constructed once on first use and are not loaded from any
    // file here.
    static SkiffleSettings settings;
    return settings;
}

std::string ReadDatabaseName(const std::filesystem::path& iniFile)
{
    return ReadText(platform::ProfileFile(iniFile), kSection, "database");
}

platform::Status WriteDatabaseName(const std::filesystem::path& iniFile, std::string_view name)
{
    platform::ProfileFile file(iniFile);
    return WriteText(file, "database", name);
}

std::string RemoteFolder(std::string_view temp)
{
    std::size_t slash = temp.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(temp.substr(0, slash + 1));
}

std::string RemotePattern(std::string_view temp)
{
    // The pattern is the rest after the folder, such as "*.img"; a temp that ends in a slash, or
    // an empty one, gives "*".
    std::string_view rest = temp.substr(RemoteFolder(temp).size());
    return rest.empty() ? std::string("*") : std::string(rest);
}

}  // namespace skiffle
