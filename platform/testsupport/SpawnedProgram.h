#pragma once
// A program of the build started by a test as its own process: no arguments,
// standard input on /dev/null, this process's environment with some variables
// replaced, its standard error this process's or a file (to read its log). Owns the child: Stop (or destruction) ends it with SIGTERM and reaps
// it. Test-only; the thread that made it. A failed start shows as !Started().

#include "platform/testsupport/LoopbackPort.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class SpawnedProgram {
public:
    // overrides: "NAME=value" entries that replace the variables of the same names;
    // errorFile, when not empty, takes the program's standard error (made anew).
    SpawnedProgram(const std::string& path, const std::vector<std::string>& overrides,
                   const std::string& errorFile = std::string())
    {
        std::vector<std::string> env = overrides;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& o : overrides)
                replaced = replaced || entry.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = path;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SpawnedProgram() { Stop(); }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool Started() const { return m_pid > 0 || m_exitCode.has_value(); }

    // The exit code (-1 for a signal) once the program ended by itself within the
    // time (looked at least once), else nullopt.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (Ended() || std::chrono::steady_clock::now() >= end)
                return m_exitCode;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // True once something accepts connections on the loopback port while the
    // program runs; false when the program ended or the time ran out.
    bool WaitUntilListening(int port, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Ended())
                return false;
            if (test_support::AcceptsConnections(port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    // Reaps the program when it has ended; true when it has (or never started).
    bool Ended()
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
};

}  // namespace test_support
