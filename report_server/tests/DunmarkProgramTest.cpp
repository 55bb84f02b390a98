// Runs the Dunmark program itself: a fresh program folder, a second start, and the
// listener as the system's own socket table shows it (ss).
#include "platform/records/tests/SqliteCli.h"
#include "platform/records/tests/TempFolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using platform::testing::RunProgram;
using platform::testing::RunSqlite;
using platform::testing::TempFolder;

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

bool Connects(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Dunmark with its program folder, settings root and port set for this test.
class Program {
public:
    Program(const std::string& folder, const std::string& settings, int port)
    {
        std::vector<std::string> env = {"PROGRAM_FOLDER=" + folder, "SETTINGS_ROOT=" + settings,
                                        "DUNMARK_PORT=" + std::to_string(port),
                                        "QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("PROGRAM_FOLDER=", 0) && entry.rfind("SETTINGS_ROOT=", 0) &&
                entry.rfind("DUNMARK_PORT=", 0) && entry.rfind("QT_QPA_PLATFORM=", 0))
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/Dunmark";
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { Stop(); }

    bool Started() const { return m_pid > 0; }
    // The exit code once the program ended by itself within the time, else nullopt.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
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
    pid_t m_pid = -1;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

int Listeners(int port)
{
    auto result = RunProgram({"ss", "-Hltn", "sport = :" + std::to_string(port)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return static_cast<int>(std::count(result.out.begin(), result.out.end(), '\n'));
}

TEST(DunmarkProgramTest, OneServerPerMachineWithAFreshProgramFolder)
{
    TempFolder folder;
    TempFolder settings;
    int port = FreePort();
    Program first(folder.Path(), settings.Path(), port);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitUntil([&] { return Connects(port); }, std::chrono::seconds(15)))
        << "the first server listens";

    Program second(folder.Path(), settings.Path(), port);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitForExit(std::chrono::seconds(15)), 0) << "the second start ends at once";
    EXPECT_EQ(Listeners(port), 1);
    EXPECT_FALSE(first.WaitForExit(std::chrono::milliseconds(0)).has_value()) << "the first runs on";

    std::filesystem::path base = folder.Path();
    EXPECT_TRUE(std::filesystem::is_directory(base / "image"));
    EXPECT_TRUE(std::filesystem::is_directory(base / "temp"));
    EXPECT_EQ(std::filesystem::file_size(base / "user.config"), 36864u);
    auto tables = RunSqlite((base / "server.mdb").string(),
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';"
                            "SELECT count(*) FROM master_index;");
    EXPECT_EQ(tables.out, "10\n0\n") << tables.err;

    first.Stop();
    EXPECT_TRUE(WaitUntil([&] { return Listeners(port) == 0; }, std::chrono::seconds(5)));
}

}  // namespace
