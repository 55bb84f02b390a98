#pragma once
// Where the local peer listens and what it tells the workstation: its INI file
// "LocalDatabaseService.ini" in the program folder ([server] address and port of
// the report server, [local] listening port, report file prefix, image folder and
// database file). Missing values take the defaults below; LOCAL_PEER_PORT (the
// workstation's setting of the same port) overrides the listening port. Read once
// at start; a bad port is a failure with its reason.

#include "platform/core/Status.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct LocalPeerSettings {
    std::string serverAddress = "127.0.0.1";
    std::int32_t serverPort = 31029;
    std::int32_t listenPort = 31028;
    std::filesystem::path reportFolder;  // the report file prefix is this folder with a trailing "/"
    std::filesystem::path imageFolder;
    std::filesystem::path databaseFile;

    // The report file prefix as announced (1107): the folder with a trailing "/".
    std::string ReportPrefix() const;
    std::string ImagePath() const;

    static platform::Status Load(const std::filesystem::path& programFolder, LocalPeerSettings& into);
};
