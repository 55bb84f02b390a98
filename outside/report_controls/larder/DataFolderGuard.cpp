#include "outside/report_controls/larder/DataFolderGuard.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "platform/paths/ProgramFolder.h"

#include <system_error>

namespace larder {

std::optional<std::filesystem::path> PathInsideDataFolder(const QString& hostPath)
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
    // A trailing separator names the folder itself.
    if (!path.has_filename())
        path = path.parent_path();
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return std::nullopt;
    auto [dataEnd, pathAt] = std::mismatch(data.begin(), data.end(), resolved.begin(), resolved.end());
    if (dataEnd != data.end() || pathAt == resolved.end())
        return std::nullopt;
    return resolved;
}

}  // namespace larder
