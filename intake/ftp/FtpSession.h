#pragma once
// The FTP connection of one converter dialog: one libcurl easy handle, whose
// control connection is kept between transfers until Close. Active mode (PORT),
// binary transfers (TYPE I); a login only when a user name is set, the password
// only with it; every wait bounded. The listing is NLST of the remote folder
// filtered by the file pattern (fnmatch). UI thread; a progress callback may pump
// events and ask to abort. Failures are a Status.

#include "platform/core/Status.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace skiffle {

struct FtpLogin {
    std::string host;  // name or address, optionally ":port" (21 by default)
    std::string user;
    std::string password;
};

struct FtpTimeouts {
    std::chrono::seconds connect{15};
    std::chrono::seconds stall{30};  // no byte moving for this long ends a transfer
};

class FtpSession {
public:
    // Called with the count of 1,000-byte blocks received so far, as data comes and
    // at least once a second; returns false to abort.
    using Progress = std::function<bool(std::uint64_t blocks)>;

    FtpSession();
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void SetLogin(FtpLogin login);
    static void SetTimeouts(FtpTimeouts timeouts);

    // Names in `folder` matching `pattern`, directories included, in server order.
    platform::Status List(const std::string& folder, const std::string& pattern,
                          std::vector<std::string>& names);
    // Fetches folder + name into `local` (created or replaced). Succeeds only when
    // the transfer completed and, when the server told the size, all of it came;
    // on failure the partial local file is removed.
    platform::Status Fetch(const std::string& folder, const std::string& name,
                           const std::filesystem::path& local, const Progress& progress = {});
    // Ends the control connection; the next call connects again.
    void Close();

private:
    std::string Url(const std::string& folder, const std::string& name) const;
    void* Handle();

    FtpLogin m_login;
    void* m_curl = nullptr;
};

// Makes libcurl ready for the process; false when it cannot start.
bool InitialiseNetworking();

}  // namespace skiffle
