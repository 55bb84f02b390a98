#include "viewer/controls/colour/FileWalk.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> ListFilesBelow(const std::string& path)
{
    std::vector<std::string> files;
    std::deque<std::string> pending{path};
    while (!pending.empty()) {
        const std::string current = pending.front();
        pending.pop_front();
        std::error_code error;
        const fs::file_status own = fs::symlink_status(current, error);
        const bool followable = !error && fs::is_directory(own);  // a link to a folder is not
        if (!followable) {
            // As when a listing cannot start: the path is reported as a file. A
            // link to a folder is left out altogether.
            std::error_code targetError;
            const bool linkToFolder = !error && fs::is_symlink(own) && fs::is_directory(fs::status(current, targetError));
            if (!current.empty() && !linkToFolder)
                files.push_back(current);
            continue;
        }
        std::string prefix = current;
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        std::vector<std::string> entries;
        fs::directory_iterator it(current, error);
        if (error) {
            files.push_back(current);  // an unreadable folder is taken as a file, as listing fails
            continue;
        }
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            entries.push_back(prefix + it->path().filename().string());
        }
        // Listing order is the directory's own; sorting makes it the same on every run.
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries)
            pending.push_front(entry);
    }
    return files;
}
