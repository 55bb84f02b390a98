#pragma once
// Where the record control may create and delete: paths the host gives ("\" or
// "/") must lie strictly inside the workstation's data folder (the program
// folder's "data") once ".." and symbolic links are resolved. Pure functions, any
// thread; refusal is nullopt.

#include <QtCore/QString>

#include <filesystem>
#include <optional>

namespace larder {

// The path inside the data folder (never the folder itself). With followLast the
// last component is resolved too (a folder to create in); without it the path
// names the link itself when the last component is a symbolic link (a thing to
// delete: the link goes, not what it points to).
std::optional<std::filesystem::path> PathInsideDataFolder(const QString& hostPath, bool followLast);

}  // namespace larder
