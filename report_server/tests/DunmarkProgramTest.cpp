// Runs the Dunmark program itself: a fresh program folder, a second start, and the
// listener as the system's own socket table shows it (ss).
#include "platform/records/tests/SqliteCli.h"
#include "platform/records/tests/TempFolder.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using platform::testing::RunProgram;
using platform::testing::RunSqlite;
using platform::testing::TempFolder;

// Dunmark with its program folder, settings root and port set for this test.
test_support::SpawnedProgram StartProgram(const std::string& folder, const std::string& settings, int port)
{
    return test_support::SpawnedProgram(std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/Dunmark",
                                          {"PROGRAM_FOLDER=" + folder, "SETTINGS_ROOT=" + settings,
                                           "DUNMARK_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"});
}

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
    int port = test_support::FreeLoopbackPort();
    test_support::SpawnedProgram first = StartProgram(folder.Path(), settings.Path(), port);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitUntilListening(port, std::chrono::seconds(15))) << "the first server listens";

    test_support::SpawnedProgram second = StartProgram(folder.Path(), settings.Path(), port);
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
