#pragma once
// Runs the sqlite3 command-line shell (or another outside tool: xxd, iconv) on a
// file, for tests that check what our code wrote with an independent reader. No
// shell is involved; the tool's standard input is /dev/null and its output goes
// through temporary files, so a large output cannot block it. Test-only; any thread.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct CliResult {
    int exitCode = -1;  // -1: the program could not start or did not exit normally
    std::string out;    // standard output; sqlite3's columns separated by "|", one row a line
    std::string err;
};

namespace cli_detail {

inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

}  // namespace cli_detail

// Any program found on PATH, with its arguments (argv[0] is the program).
inline CliResult RunProgram(const std::vector<std::string>& arguments)
{
    CliResult result;
    char outName[] = "/tmp/sqlitecli-out-XXXXXX";
    char errName[] = "/tmp/sqlitecli-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) {
        if (outFd >= 0) {
            ::close(outFd);
            ::unlink(outName);
        }
        if (errFd >= 0) {
            ::close(errFd);
            ::unlink(errName);
        }
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    result.out = cli_detail::ReadAll(outFd);
    result.err = cli_detail::ReadAll(errFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

// sqlite3 -batch -bail <file> <sql>.
inline CliResult RunSqlite(const std::string& file, const std::string& sql)
{
    return RunProgram({"sqlite3", "-batch", "-bail", file, sql});
}

}  // namespace test_support
