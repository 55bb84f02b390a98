#pragma once
// Lists every file below a path, depth first, in the order the colour-table control
// reports them: a folder's entries in the reverse order of the listing, each
// folder's contents before the paths that were pending before it. Names keep their
// case; symbolic links to folders are not followed (so a link loop ends); a path
// that is not a folder is itself reported. Any thread.

#include <string>
#include <vector>

std::vector<std::string> ListFilesBelow(const std::string& path);
