/*
 * Runs an outside program without a shell and collects its exit code, standard output and standard
 * error. RunProgram points the child's stdout and stderr at two temporary files under /tmp and
 * gives it /dev/null as stdin. It waits for the child, then reads both files from the start and
 * removes them. RunSqlite is RunProgram with sqlite3 in batch mode, stopping at the first error.
 */
#include "platform/records/tests/SqliteCli.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform::testing {

namespace {

// Reads until end of file or a read error.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

}  // namespace

CliResult RunSqlite(const std::string& file, const std::string& sql)
{
    return RunProgram({"sqlite3", "-batch", "-bail", file, sql});
}

CliResult RunProgram(const std::vector<std::string>& arguments)
{
    CliResult result;
    char outName[] = "/tmp/sqlitecli-out-XXXXXX";
    char errName[] = "/tmp/sqlitecli-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    if (outFd < 0 || errFd < 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // With /dev/null as stdin, a child waiting for input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A copy of the arguments, because argv needs non-const char pointers that stay valid through
    // the spawn.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal reports -1, the same as one that could not be started.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The files were written through shared descriptors whose offsets now sit at the end, so they
    // are rewound before reading.
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = ReadAll(outFd);
    result.err = ReadAll(errFd);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return result;
}

}  // namespace platform::testing
