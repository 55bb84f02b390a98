#include "capture/shell/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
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
    m_target = target;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return platform::Status::Error(ErrnoText("cannot create a file beside", target));
    m_temporary = pattern;
    m_stream = ::fdopen(fd, "w+b");
    if (m_stream == nullptr) {
        ::close(fd);
        Discard();
        return platform::Status::Error(ErrnoText("cannot open", m_temporary));
    }
    return platform::Status::Ok();
}

platform::Status ReplacementFile::Commit() {
    if (m_stream == nullptr) return platform::Status::Error("nothing to commit");
    bool ok = std::fflush(m_stream) == 0 && ::fsync(::fileno(m_stream)) == 0;
    struct stat existing;
    mode_t mode = ::stat(m_target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    ok = ok && ::fchmod(::fileno(m_stream), mode) == 0;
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
