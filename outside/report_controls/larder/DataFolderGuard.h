#pragma once
// Where the record control may create and delete: paths the host gives ("\" or
// "/") are resolved (symbolic links followed) and must lie strictly inside the
// workstation's data folder (the program folder's "data"). Pure functions, any
// thread; refusal is nullopt.

#include <QtCore/QString>

#include <filesystem>
#include <optional>

namespace larder {

// The resolved path when it lies inside the data folder (never the folder itself).
std::optional<std::filesystem::path> PathInsideDataFolder(const QString& hostPath);

}  // namespace larder
