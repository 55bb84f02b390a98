/*
 * Reads the capture configuration file through CaptureConfigRecord::ReadAll and answers three
 * questions about it: the names it lists in file order, the record that carries a given name, and
 * the record that serves a SOP class. The path helpers build the file's name and the per-config
 * file names from CurrentPath.
 */
#include "capture/tools/records/ConfigChoice.h"

#include "platform/paths/PathNames.h"

namespace grapnel {

std::filesystem::path ConfigFilePath(const QString& currentPath)
{
    // The file name is appended with no separator, so currentPath must already end in one.
    return std::filesystem::path(platform::ToNativeSeparators(currentPath.toStdString()) + "capture_data.config");
}

std::optional<std::filesystem::path> PerConfigFile(const QString& currentPath, const char* prefix,
                                                   const QString& suffix)
{
    const std::string name = std::string(prefix) + suffix.toStdString();
    if (!platform::IsSafeFileName(name))
        return std::nullopt;
    return std::filesystem::path(platform::ToNativeSeparators(currentPath.toStdString()) + name);
}

std::vector<QString> ConfigNames(const std::filesystem::path& file)
{
    std::vector<QString> names;
    for (const CaptureConfigRecord& record : CaptureConfigRecord::ReadAll(file))
        names.push_back(record.name);
    return names;
}

bool UseConfigNamed(const std::filesystem::path& file, const QString& name, CaptureConfigRecord& current)
{
    // An empty name returns false at once, without reading the file and with current untouched.
    if (name.isEmpty())
        return false;
    for (const CaptureConfigRecord& record : CaptureConfigRecord::ReadAll(file)) {
        current = record;
        if (record.name == name)
            return true;
    }
    current = CaptureConfigRecord{};
    return false;
}

std::optional<CaptureConfigRecord> FindConfigForSopClass(const std::filesystem::path& file, const QString& sopClass)
{
    std::optional<CaptureConfigRecord> found;
    // There is no break, so a later match replaces an earlier one and the last record for the SOP
    // class wins.
    for (const CaptureConfigRecord& record : CaptureConfigRecord::ReadAll(file))
        if (record.sopClassUid == sopClass)
            found = record;
    return found;
}

}  // namespace grapnel
