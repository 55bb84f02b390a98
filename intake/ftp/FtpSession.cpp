/*
 * Wraps a libcurl easy handle for FTP listing and download. Handle creates the handle lazily and
 * applies the connection, timeout and login options. Url builds the escaped address from the host,
 * folder and name. List and Fetch set per-transfer options, run curl_easy_perform and turn curl
 * codes into a Status. Any failure calls Close, so the next call starts with a new handle and a
 * new control connection. Timeouts are process-wide atomics that are read only when a handle is
 * created.
 */
#include "intake/ftp/FtpSession.h"

#include "platform/core/Log.h"

#include <curl/curl.h>
#include <fnmatch.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace skiffle {
namespace {

// The unit of the block count passed to the Progress callback.
constexpr std::uint64_t kBlock = 1000;

// Shared by all sessions and read only in Handle, so SetTimeouts affects handles created after it,
// not one already open.
std::atomic<long> g_connectSeconds{15};
std::atomic<long> g_stallSeconds{30};

CURL* AsCurl(void* handle) { return static_cast<CURL*>(handle); }

// "in/a b.dcm" becomes "in/a%20b.dcm": each segment is escaped, and the slashes between segments
// are left as they are.
std::string Escape(CURL* curl, const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    // Each path segment is escaped alone so the "/" between them stay separators.
    for (;;) {
        std::size_t slash = text.find('/', start);
        std::string segment = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // If escaping fails, that segment is left out of the result.
        if (char* escaped = curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size()))) {
            out += escaped;
            curl_free(escaped);
        }
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Appends each chunk of the directory listing to the std::string given as WRITEDATA.
size_t CollectText(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct FetchTarget {
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;
    const FtpSession::Progress* progress = nullptr;
    bool aborted = false;
};

// Counts the bytes that were actually written; Fetch compares that count with the size the server
// reported.
size_t WriteFile(char* data, size_t size, size_t count, void* target)
{
    auto* t = static_cast<FetchTarget*>(target);
    size_t n = size * count;
    if (std::fwrite(data, 1, n, t->file) != n)
        return 0;  // a failed write ends the transfer as failed
    t->bytes += n;
    return n;
}

int OnProgress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Called as data comes and at least once a second while none does, so the
    // callback can serve events (and ask to abort) during a stalled transfer too.
    auto* t = static_cast<FetchTarget*>(target);
    // The block count is whole thousands of bytes: 2,500 bytes received reports 2.
    if (t->progress && *t->progress && !(*t->progress)(t->bytes / kBlock)) {
        t->aborted = true;
        // A non-zero return makes libcurl abort the transfer, so curl_easy_perform returns an
        // error.
        return 1;
    }
    return 0;
}

// Gives text such as "fetch in/a.dcm: <curl message> (<server detail>)", with the parenthesis only
// when the error buffer is non-empty.
platform::Status CurlFailure(CURLcode code, const char* detail, const std::string& what)
{
    std::string text = what + ": " + curl_easy_strerror(code);
    if (detail && *detail)
        text += std::string(" (") + detail + ")";
    return platform::Status::Error(text);
}

}  // namespace

bool InitialiseNetworking()
{
    static std::once_flag once;
    static bool ready = false;
    // Only the first call runs curl_global_init; later calls return the result it gave.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

FtpSession::FtpSession() = default;

FtpSession::~FtpSession() { Close(); }

void FtpSession::SetLogin(FtpLogin login)
{
    // Dropping the handle makes the new host and credentials apply, because they are set only when
    // a handle is created.
    Close();
    m_login = std::move(login);
}

void FtpSession::SetTimeouts(FtpTimeouts timeouts)
{
    g_connectSeconds = static_cast<long>(timeouts.connect.count());
    g_stallSeconds = static_cast<long>(timeouts.stall.count());
}

void FtpSession::Close()
{
    if (m_curl) {
        curl_easy_cleanup(AsCurl(m_curl));
        m_curl = nullptr;
    }
}

void* FtpSession::Handle()
{
    // The handle, and with it the control connection, is kept across List and Fetch calls until
    // Close.
    if (!m_curl) {
        CURL* curl = curl_easy_init();
        if (!curl)
            return nullptr;
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        // "-" asks for active mode, using the address of the control connection.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");  // active mode
        // With EPRT off, libcurl sends PORT for the data connection.
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 0L);
        // Timeouts then work without signals.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, g_connectSeconds.load());
        // In active mode this bounds how long the server may take to connect back.
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, g_connectSeconds.load() * 1000L);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, g_stallSeconds.load());
        // Less than 1 byte per second for the stall time ends the transfer, so a stalled download
        // fails instead of hanging.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
        // An empty proxy string makes libcurl ignore proxy environment variables.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // a direct connection
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "FTPGET");
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
        // With no user name set, no credentials are given to libcurl; the password is set only
        // alongside a user name.
        if (!m_login.user.empty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, m_login.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, m_login.password.c_str());
        }
        m_curl = curl;
    }
    return m_curl;
}

std::string FtpSession::Url(const std::string& folder, const std::string& name) const
{
    // Relies on Handle having run first: List and Fetch call it before Url, so m_curl is set.
    CURL* curl = AsCurl(m_curl);
    std::string path = folder + name;
    std::string url = "ftp://" + m_login.host + "/";
    // A folder from the server's root keeps its leading "/" as an escaped first segment.
    if (!path.empty() && path[0] == '/')
        url += "%2F" + Escape(curl, path.substr(1));
    else
        url += Escape(curl, path);
    return url;
}

platform::Status FtpSession::List(const std::string& folder, const std::string& pattern,
                                  std::vector<std::string>& names)
{
    names.clear();
    if (m_login.host.empty())
        return platform::Status::Error("no FTP host is set");
    CURL* curl = AsCurl(Handle());
    if (!curl)
        return platform::Status::Error("no curl handle");
    std::string text;
    std::string url = Url(folder, "");
    // The trailing slash makes libcurl treat the URL as a directory to list, not a file to
    // retrieve.
    if (url.back() != '/')
        url += '/';
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Asks for names only (NLST), not a full LIST with details.
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    CURLcode code = curl_easy_perform(curl);
    // Reset on the shared handle so a later Fetch retrieves a file instead of listing.
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    // detail is a local array, so libcurl must not keep a pointer to it after this call.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        // Closed so the next call connects afresh.
        Close();
        return CurlFailure(code, detail, "list " + folder);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        // Lines are split on '\n' and a trailing '\r' is dropped: "a.dcm\r\nb.txt" with "*.dcm"
        // yields only "a.dcm"; empty lines are skipped.
        if (!name.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            names.push_back(std::move(name));
        start = end + 1;
    }
    return platform::Status::Ok();
}

platform::Status FtpSession::Fetch(const std::string& folder, const std::string& name,
                                   const std::filesystem::path& local, const Progress& progress)
{
    if (m_login.host.empty())
        return platform::Status::Error("no FTP host is set");
    CURL* curl = AsCurl(Handle());
    if (!curl)
        return platform::Status::Error("no curl handle");
    FetchTarget target;
    // "wb" creates the file or empties an existing one.
    target.file = std::fopen(local.c_str(), "wb");
    if (!target.file)
        return platform::Status::Error("cannot create " + local.string());
    target.progress = &progress;
    std::string url = Url(folder, name);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Binary transfer (TYPE I), so the bytes arrive unchanged.
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    // Progress calls are made only when a callback is given.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &target);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_off_t expected = -1;
    // Stays -1 when the server gave no size, which skips the size check below.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // Closed before the result is decided, since a write error can first show at close.
    bool closed = std::fclose(target.file) == 0;
    platform::Status result;
    if (code != CURLE_OK)
        result = CurlFailure(code, detail, "fetch " + folder + name);
    else if (!closed)
        result = platform::Status::Error("cannot write " + local.string());
    else if (expected >= 0 && static_cast<std::uint64_t>(expected) != target.bytes)
        result = platform::Status::Error("fetch " + folder + name + ": " + std::to_string(target.bytes) +
                                         " of " + std::to_string(expected) + " bytes came");
    // For example, 4200 bytes received where 5000 were expected gives "4200 of 5000 bytes came",
    // then the file is removed and the session closed.
    if (!result.ok()) {
        std::error_code ec;
        std::filesystem::remove(local, ec);
        // After a failed or aborted transfer the control connection's state is
        // unknown: the next transfer starts afresh.
        Close();
    }
    return result;
}

}  // namespace skiffle
