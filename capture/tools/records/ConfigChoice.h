#pragma once
// The configuration file "capture_data.config" of CurrentPath as the capture
// library reads it: the names it lists, a choice by name (dialog 135), the lookup
// by SOP class (the capture panels). Plain functions; UI thread.

#include "capture/tools/records/CaptureConfigRecord.h"

#include <QtCore/QString>

#include <filesystem>
#include <vector>

namespace grapnel {

std::filesystem::path ConfigFilePath(const QString& currentPath);
// "<CurrentPath><prefix><suffix>" when the suffix is a single safe file name.
std::optional<std::filesystem::path> PerConfigFile(const QString& currentPath, const char* prefix,
                                                   const QString& suffix);

std::vector<QString> ConfigNames(const std::filesystem::path& file);
// Reads the file record by record into current and stops at the first record named
// name: true. When none is, current is left empty (the last, failed read cleared it).
bool UseConfigNamed(const std::filesystem::path& file, const QString& name, CaptureConfigRecord& current);
// The last record whose SOP class UID equals sopClass; none when there is none.
std::optional<CaptureConfigRecord> FindConfigForSopClass(const std::filesystem::path& file, const QString& sopClass);

}  // namespace grapnel
