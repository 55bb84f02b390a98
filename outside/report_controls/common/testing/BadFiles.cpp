/*
 * Runs the damage script under python3 with the good file and the output folder. A timeout after
 * 30 seconds or a nonzero exit gives an empty list. Otherwise every entry in the output folder is
 * returned as (path, file name), sorted by path.
 */
#include "outside/report_controls/common/testing/BadFiles.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <algorithm>

namespace report_files {

std::vector<std::pair<std::filesystem::path, std::string>> MakeBadFiles(
    const std::filesystem::path& good, const std::filesystem::path& outFolder)
{
    QProcess script;
    script.start("/usr/bin/python3", {REPORT_BAD_FILES_SCRIPT, QString::fromStdString(good.string()),
                                      QString::fromStdString(outFolder.string())});
    if (!script.waitForFinished(30000) || script.exitCode() != 0)
        return {};
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    // Lists the whole folder, so files already there before the script ran are returned too.
    for (const auto& entry : std::filesystem::directory_iterator(outFolder))
        files.emplace_back(entry.path(), entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace report_files
