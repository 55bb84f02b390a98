/*
 * Reads the peer's settings from "LocalDatabaseService.ini" in the program folder, with defaults
 * for missing keys. It resolves relative folder paths against that folder, lets LOCAL_PEER_PORT
 * replace the listening port, then rejects any port outside 1–65535.
 */
#include "outside/local_peer/LocalPeerSettings.h"

#include "platform/settings/ProfileFile.h"

#include <cstdlib>

namespace {

// Adds '/' only when missing, so "/p/report" and "/p/report/" both give "/p/report/"; an empty
// path gives "/".
std::string WithSlash(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

bool IsPort(long value)
{
    return value > 0 && value <= 65535;
}

}  // namespace

std::string LocalPeerSettings::ReportPrefix() const
{
    return WithSlash(reportFolder);
}

std::string LocalPeerSettings::ImagePath() const
{
    return WithSlash(imageFolder);
}

platform::Status LocalPeerSettings::Load(const std::filesystem::path& programFolder, LocalPeerSettings& into)
{
    const platform::ProfileFile ini(programFolder / "LocalDatabaseService.ini");
    into.serverAddress = ini.GetString("server", "address", "127.0.0.1");
    into.serverPort = ini.GetInt("server", "port", 31029);
    into.listenPort = ini.GetInt("local", "port", 31028);
    // An empty value means programFolder/fallback; a relative value such as "data/x.db" becomes
    // programFolder/data/x.db; an absolute one is kept.
    auto folder = [&](const char* key, const char* fallback) {
        const std::string value = ini.GetString("local", key, "");
        std::filesystem::path path = value.empty() ? programFolder / fallback : std::filesystem::path(value);
        return path.is_absolute() ? path : programFolder / path;
    };
    into.reportFolder = folder("report folder", "report");
    into.imageFolder = folder("image folder", "image");
    into.databaseFile = folder("database", "local.db");
    if (const char* port = std::getenv("LOCAL_PEER_PORT"); port && *port) {
        char* end = nullptr;
        const long value = std::strtol(port, &end, 10);
        // Trailing text fails: "31028x" leaves end on 'x', and "abc" leaves it on 'a'.
        if (*end != '\0' || !IsPort(value))
            return platform::Status::Error(std::string("LOCAL_PEER_PORT \"") + port + "\" is no port number");
        into.listenPort = static_cast<std::int32_t>(value);
    }
    // Checked after the override, so a bad INI port is reported only when LOCAL_PEER_PORT does not
    // replace it.
    if (!IsPort(into.listenPort))
        return platform::Status::Error("[local] port " + std::to_string(into.listenPort) + " is no port number");
    if (!IsPort(into.serverPort))
        return platform::Status::Error("[server] port " + std::to_string(into.serverPort) + " is no port number");
    return platform::Status::Ok();
}
