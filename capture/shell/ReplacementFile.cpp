#include "capture/shell/ReplacementFile.h"

#include "platform/core/UniqueFd.h"
#include "platform/paths/AbandonedFiles.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The file shell's hidden names: its writer files' (".shell-XXXXXX") and those
// earlier versions gave their temporary files (".<target name>.shell-XXXXXX").
constexpr const char* kTag = "shell";
const std::regex& HiddenNames()
{
    static const std::regex pattern(R"(\.(.+\.)?shell-[A-Za-z0-9]{6})");
    return pattern;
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

platform::Status ReplacementFile::Create(const std::filesystem::path& target) {
    m_stream = nullptr;
    m_file.Drop();
    if (target.empty() || !target.has_filename()) return platform::Status::Error("no file name in output path");
    m_target = WrittenThrough(target);
    struct stat info;
    if (::stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        // An existing file is replaced only where a plain write could change it.
        const platform::UniqueFd probe(::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!probe)
            return platform::Status::Error("cannot write " + m_target.string() + ": " + std::strerror(errno));
    }
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) folder = ".";
    // What a writer killed before its commit left in this folder goes first.
    platform::ClaimAbandonedFilesOnce(folder, kTag, HiddenNames(), "file shell");
    if (platform::Status made = m_file.Create(folder, kTag); !made.ok())
        return platform::Status::Error("cannot create a file beside " + m_target.string() + ": " + made.text());
    m_stream = m_file.Stream();
    if (m_stream == nullptr) {
        const int error = errno;
        m_file.Drop();
        return platform::Status::Error("cannot open a stream beside " + m_target.string() + ": " + std::strerror(error));
    }
    return platform::Status::Ok();
}

platform::Status ReplacementFile::Commit(platform::Durability durability) {
    if (m_stream == nullptr) return platform::Status::Error("nothing to commit");
    m_stream = nullptr;  // closed by the replacement
    // The replacement keeps the owner and mode of the file it replaces; an owner
    // that cannot be kept fails the write rather than hand the file to us.
    platform::WriterFile::ReplaceOptions options;
    options.durability = durability;
    options.keepOwner = true;
    if (platform::Status replaced = m_file.Replace(m_target.filename().string(), options); !replaced.ok())
        return platform::Status::Error("cannot " + replaced.text());
    return platform::Status::Ok();
}
