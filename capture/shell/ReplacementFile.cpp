#include "capture/shell/ReplacementFile.h"

#include "platform/paths/AbandonedTemporaries.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// The file a write to `path` lands in: symbolic links are followed (also to a
// target that does not exist yet), so the link itself stays a link.
std::filesystem::path WrittenThrough(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

platform::Status ReplacementFile::Create(const std::filesystem::path& target) {
    Discard();
    if (target.empty() || !target.has_filename()) return platform::Status::Error("no file name in output path");
    m_target = WrittenThrough(target);
    m_existing = false;
    struct stat info;
    if (::stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // An existing file is replaced only where a plain write could change it.
        const int probe = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return platform::Status::Error(ErrnoText("cannot write", m_target));
        ::close(probe);
        m_existing = true;
        m_owner = info.st_uid;
        m_group = info.st_gid;
        m_mode = info.st_mode & 07777;
    }
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    // What a writer killed before its commit left in this folder goes first.
    static const std::regex kTemporaryName(R"(\..+\.shell-[A-Za-z0-9]{6})");
    platform::RemoveAbandonedTemporariesOnce(folder, kTemporaryName, "file shell");
    std::string pattern = (folder / ("." + m_target.filename().string() + ".shell-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return platform::Status::Error(ErrnoText("cannot create a file beside", m_target));
    if (!platform::LockWhileWriting(fd)) {
        platform::Status error = platform::Status::Error(ErrnoText("cannot lock", pattern));
        ::close(fd);
        ::unlink(pattern.c_str());
        return error;
    }
    m_temporary = pattern;
    m_stream = ::fdopen(fd, "w+b");
    if (m_stream == nullptr) {
        ::close(fd);
        Discard();
        return platform::Status::Error(ErrnoText("cannot open", m_temporary));
    }
    // Whole blocks of the file per write instead of stdio's 4 KB.
    std::setvbuf(m_stream, nullptr, _IOFBF, 64 * 1024);
    return platform::Status::Ok();
}

platform::Status ReplacementFile::Commit(bool syncData) {
    if (m_stream == nullptr) return platform::Status::Error("nothing to commit");
    bool ok = std::fflush(m_stream) == 0 && (!syncData || ::fsync(::fileno(m_stream)) == 0);
    // The replacement keeps the owner and mode of the file it replaces; an owner
    // that cannot be kept fails the write rather than hand the file to us.
    if (ok && m_existing) {
        struct stat made;
        ok = ::fstat(::fileno(m_stream), &made) == 0 &&
             ((made.st_uid == m_owner && made.st_gid == m_group) || ::fchown(::fileno(m_stream), m_owner, m_group) == 0);
    }
    ok = ok && ::fchmod(::fileno(m_stream), m_existing ? m_mode : 0644) == 0;
    ok = (std::fclose(m_stream) == 0) && ok;
    m_stream = nullptr;
    if (!ok) {
        platform::Status error = platform::Status::Error(ErrnoText("cannot finish", m_temporary));
        Discard();
        return error;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        platform::Status error = platform::Status::Error(ErrnoText("cannot replace", m_target));
        Discard();
        return error;
    }
    m_temporary.clear();
    return platform::Status::Ok();
}
