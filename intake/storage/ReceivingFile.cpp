#include "intake/storage/ReceivingFile.h"

#include "intake/storage/CarriedRecord.h"
#include "intake/storage/NumberedFile.h"
#include "platform/core/Log.h"
#include "platform/paths/AbandonedFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kWriter = "gate";

const std::regex& ReceivingName()
{
    static const std::regex pattern(R"(\.(.+)\.gate-[A-Za-z0-9]{6})");
    return pattern;
}

// The hidden file earlier gate versions wrote beside their target, unlocked.
const std::regex& EarlierReceivingName()
{
    static const std::regex pattern(R"(\.(.+)\.[A-Za-z0-9]{6})");
    return pattern;
}

// A temporary file the control reserves for a DICOM gate opened with his_long.
const std::regex& TemporaryName()
{
    static const std::regex pattern(R"(-?\d+_-?\d+\.temp)");
    return pattern;
}

// The target a receiving file of `pattern` found in `folder` was written for.
fs::path TargetOf(const fs::path& folder, const platform::AbandonedFile& file, const std::regex& pattern)
{
    const std::string name = file.path.filename().string();
    std::smatch m;
    return std::regex_match(name, m, pattern) ? folder / m[1].str() : fs::path();
}

// The empty file reserved at `target` for what died, when no live receiver
// holds it; true when it went.
bool RemoveEmptyTarget(const fs::path& target)
{
    struct stat info {};
    const platform::UniqueFd held = platform::ClaimIfAbandoned(target, info);
    if (!held || info.st_size != 0 || ::unlink(target.c_str()) != 0)
        return false;
    LOG_WARNING("gate: removed " << target.string() << ", reserved for a receiver that did not finish");
    return true;
}

// The temporary files reserved for receivers that died before their receiving
// file had a name (the reservation is held locked by its receiver,
// NumberedFile.h), and reservations killed before they had their number.
int RemoveDeadReservations(const fs::path& folder)
{
    int removed = platform::ClaimAbandonedFiles(folder, platform::HiddenNamePattern(kReservationTag), kWriter);
    std::vector<fs::path> empty;  // listed first: removing names changes the folder
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (std::regex_match(entry.path().filename().string(), TemporaryName()) && !entry.is_symlink(ec) &&
            entry.is_regular_file(ec) && entry.file_size(ec) == 0 && !ec)
            empty.push_back(entry.path());
    for (const fs::path& target : empty)
        removed += RemoveEmptyTarget(target) ? 1 : 0;
    return removed;
}

enum class FolderKind { Images, Temporary };

int RemoveIn(const fs::path& folder, FolderKind kind)
{
    int targets = 0;
    // A receiving file takes its mark with it, and in the temporary folder the
    // temporary file reserved for it, which holds nothing the host was told of.
    const int receiving = platform::ClaimAbandonedFiles(
        folder, ReceivingName(), kWriter, [&](const platform::AbandonedFile& file) {
            const fs::path target = TargetOf(folder, file, ReceivingName());
            ::unlink(MarkOf(target, static_cast<std::uint64_t>(file.info.st_ino)).c_str());
            if (kind == FolderKind::Temporary && std::regex_match(target.filename().string(), TemporaryName()))
                targets += RemoveEmptyTarget(target) ? 1 : 0;
            return true;
        });
    // Only gates wrote such names into image folders; in the temporary folder
    // only those beside a reserved temporary file are theirs.
    const int earlier = platform::ClaimAbandonedFiles(
        folder, EarlierReceivingName(), kWriter, [&](const platform::AbandonedFile& file) {
            const fs::path target = TargetOf(folder, file, EarlierReceivingName());
            if (kind == FolderKind::Temporary && !std::regex_match(target.filename().string(), TemporaryName()))
                return false;
            targets += RemoveEmptyTarget(target) ? 1 : 0;
            return true;
        });
    return receiving + earlier + targets + (kind == FolderKind::Temporary ? RemoveDeadReservations(folder) : 0);
}

}  // namespace

platform::Status CreateReceivingFile(const std::string& target, platform::WriterFile& file)
{
    const fs::path path(target);
    platform::Status made = file.Create(path.parent_path(), path.filename().string() + ".gate");
    // Named at once: the judge and the placing find it by its name.
    if (made.ok())
        file.GiveHiddenName(&made);
    if (!made.ok())
        file.Drop();
    return made;
}

PlaceResult PlaceReceivedFile(const std::string& received, const std::string& target)
{
    if (::renameat2(AT_FDCWD, received.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return PlaceResult::Placed;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system without an exclusive rename: a new link fails the same way
        // on an existing name.
        if (::link(received.c_str(), target.c_str()) == 0) {
            ::unlink(received.c_str());
            return PlaceResult::Placed;
        }
        error = errno;
    }
    if (error == EEXIST)
        return PlaceResult::TargetExists;
    LOG_ERROR("plain TCP gate: cannot rename " << received << " to " << target << ": " << std::strerror(error));
    return PlaceResult::Failed;
}

int RemoveDeadReceiverFiles(const fs::path& imageFolder, const fs::path& temporaryFolder,
                            std::vector<fs::path>* folders)
{
    int removed = 0;
    std::error_code ec;
    auto search = [&](const fs::path& folder, FolderKind kind) {
        removed += RemoveIn(folder, kind);
        if (folders != nullptr)
            folders->push_back(folder);
    };
    if (!imageFolder.empty()) {
        search(imageFolder, FolderKind::Images);
        for (const fs::directory_entry& entry : fs::directory_iterator(imageFolder, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                search(entry.path(), FolderKind::Images);
    }
    if (!temporaryFolder.empty())
        search(temporaryFolder, FolderKind::Temporary);
    return removed;
}
