/*
 * Resolves a host path against the workstation's data folder and accepts it only when it lands
 * strictly below that folder. Both the data folder and the candidate path go through
 * weakly_canonical before the prefix test in StrictlyInside, so ".." and links in existing
 * components are resolved first.
 */
#include "outside/report_controls/larder/DataFolderGuard.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "platform/paths/ProgramFolder.h"

#include <algorithm>
#include <system_error>

namespace larder {

namespace {

// Compares component by component: true when every component of folder opens path and path has at
// least one more. Equal paths give false, so the data folder itself is refused.
bool StrictlyInside(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathAt != path.end();
}

}  // namespace

std::optional<std::filesystem::path> PathInsideDataFolder(const QString& hostPath, bool followLast)
{
    namespace fs = std::filesystem;
    if (hostPath.trimmed().isEmpty())
        return std::nullopt;
    std::error_code ec;
    const fs::path data = fs::weakly_canonical(platform::DataFolder(), ec);
    if (ec)
        return std::nullopt;
    fs::path path = report_files::HostPath(hostPath);
    if (path.is_relative())
        path = platform::DataFolder() / path;
    path = path.lexically_normal();
    // A trailing separator names the folder itself.
    if (!path.has_filename())
        path = path.parent_path();
    const fs::path name = path.filename();
    // After normalizing, a path like "data/.." could end in ".."; such names, and an empty one,
    // are refused before anything is resolved.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    // Without followLast only the parent is resolved and the raw last name is appended, so a link
    // in last place stays the link and is not replaced by its target.
    fs::path resolved = followLast ? fs::weakly_canonical(path, ec)
                                   : fs::weakly_canonical(path.parent_path(), ec) / name;
    if (ec || !StrictlyInside(data, resolved))
        return std::nullopt;
    return resolved;
}

}  // namespace larder
