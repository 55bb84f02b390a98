#pragma once
// Runs the sqlite3 command-line shell (or another outside tool: xxd, iconv) on a
// file, for tests that check what our code wrote with an independent reader. Test-only; any thread.

#include <string>
#include <vector>

namespace platform::testing {

struct CliResult {
    int exitCode = -1;
    std::string out;  // standard output; columns separated by "|", one row a line
    std::string err;
};

// sqlite3 -batch -bail <file> <sql>; no shell is involved.
CliResult RunSqlite(const std::string& file, const std::string& sql);

// Any program found on PATH, with its arguments (argv[0] is the program).
CliResult RunProgram(const std::vector<std::string>& argv);

}  // namespace platform::testing
