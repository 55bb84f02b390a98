#pragma once
// List files ("部门.LST", "检查组.LST", "设备.LST"): GBK text, lines ending in CR LF,
// the first line the selected index ("%d", -1 for none), then one item a line.
// Free functions; any thread. Lines here are UTF-8; conversion happens on the way
// in and out. Failures are Status: unreadable GBK is refused (so the file is never
// written back damaged), text GBK cannot hold is refused before anything is
// written, and a write replaces the file whole (temporary file + rename).

#include "platform/core/Status.h"

#include <filesystem>
#include <string>
#include <vector>

struct ListFileContent {
    int selected = -1;  // index into lines, -1 for none
    std::vector<std::string> lines;
};

// Reads the file. A missing file is an error whose MissingListFile() is true (the
// list is then empty). The stored index -1 means the first line; an index past the
// last line selects nothing. Lines are read whole whatever their length; a line
// end is CR LF or LF; a last line without a line end is kept, an empty line is kept.
platform::Status LoadListFile(const std::filesystem::path& path, ListFileContent& content);
bool MissingListFile(const std::filesystem::path& path);

// Writes content.selected (-1 when out of range) and every line, each with CR LF.
platform::Status SaveListFile(const std::filesystem::path& path, const ListFileContent& content);
