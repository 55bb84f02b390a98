#pragma once
// Test helper: runs make_bad_files.py on a good file and lists the damaged copies
// it wrote (path, name of the damage). Empty when the script could not run.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace report_files {

std::vector<std::pair<std::filesystem::path, std::string>> MakeBadFiles(
    const std::filesystem::path& good, const std::filesystem::path& outFolder);

}  // namespace report_files
