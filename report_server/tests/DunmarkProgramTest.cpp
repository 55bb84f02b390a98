// Runs the Dunmark program itself: a fresh program folder, a second start, and the
// listener as the system's own socket table shows it (ss).
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using test_support::RunProgram;
using test_support::RunSqlite;
using test_support::TempFolder;

std::string BinaryFolder() { return std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin"; }

// Dunmark with its program folder, settings root and port set for this test.
test_support::SpawnedProgram StartProgram(const std::string& folder, const std::string& settings, int port)
{
    return test_support::SpawnedProgram(BinaryFolder() + "/Dunmark",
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

// Started on an empty server.mdb (a 0-byte file, as a failed copy or a full disk
// leaves it), the server makes the whole database, as for a missing file; a
// second start finds it whole and a request row can be stored in it.
TEST(DunmarkProgramTest, AnEmptyDatabaseFileIsMadeWhole)
{
    TempFolder folder;
    TempFolder settings;
    const std::filesystem::path database = std::filesystem::path(folder.Path()) / "server.mdb";
    std::ofstream(database, std::ios::binary);
    ASSERT_EQ(std::filesystem::file_size(database), 0u);
    const std::string schema =
        "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
        "AND name NOT LIKE 'sqlite%' ORDER BY name);";
    const std::string allTables =
        "dict_index,image,master_index,patient,patient_index,report_index,series,study,studykey,update_0002\n";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        int port = test_support::FreeLoopbackPort();
        test_support::SpawnedProgram server = StartProgram(folder.Path(), settings.Path(), port);
        ASSERT_TRUE(server.Started());
        ASSERT_TRUE(server.WaitUntilListening(port, std::chrono::seconds(15)));
        server.Stop();
        auto tables = RunSqlite(database.string(), schema);
        EXPECT_EQ(tables.out, allTables) << tables.err;
    }
    auto stored = RunSqlite(database.string(),
                            "INSERT INTO patient_index (PatientID, Name) VALUES ('P1', 'ZHANG');"
                            "SELECT count(*) FROM patient_index; SELECT count(*) FROM master_index;");
    EXPECT_EQ(stored.out, "1\n0\n") << stored.err;
}

// After a restart of the server a department's workstations reconnect at the same
// moment: every one of 200 raw link clients connecting together is accepted and
// logs in (none is reset or left waiting behind the listen queue).
TEST(DunmarkProgramTest, ABurstOfWorkstationsConnectingTogetherAllLogIn)
{
    TempFolder folder;
    TempFolder settings;
    const std::string password = "burst-pw";
    auto added = RunProgram({"env", "BURST_PASSWORD=" + password, BinaryFolder() + "/DunmarkUsers", "--password-env",
                             "BURST_PASSWORD", folder.Path() + "/user.config", "burst", "B1"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    int port = test_support::FreeLoopbackPort();
    test_support::SpawnedProgram server = StartProgram(folder.Path(), settings.Path(), port);
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(server.WaitUntilListening(port, std::chrono::seconds(15)));

    auto burst = RunProgram({"/usr/bin/python3",
                             std::string(std::getenv("PROJECT_SOURCE_DIR")) + "/report_server/tests/link_burst_client.py",
                             std::to_string(port), "200", "burst", password});
    EXPECT_EQ(burst.out, "RESULT {\"logged_in\": 200, \"failures\": {}}\n") << burst.err;
    EXPECT_FALSE(server.WaitForExit(std::chrono::milliseconds(0)).has_value()) << "the server runs on";
}

// The names of a folder's files that begin with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A first start killed while it makes the database (at its first sync of the
// build's journal) leaves the build and its journal; the next start removes them
// and makes the database whole.
TEST(DunmarkProgramTest, AStartKilledWhileItMakesTheDatabaseLeavesNothingBehind)
{
    TempFolder folder;
    TempFolder settings;
    const int port = test_support::FreeLoopbackPort();
    auto killed = RunProgram({"env", "PROGRAM_FOLDER=" + folder.Path(), "SETTINGS_ROOT=" + settings.Path(),
                              "DUNMARK_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen", "strace", "-f",
                              "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                              "inject=fdatasync:signal=KILL:when=1", BinaryFolder() + "/Dunmark"});
    EXPECT_EQ(FilesStartingWith(folder.Path(), "server.mdb"), std::vector<std::string>{});
    const std::vector<std::string> left = FilesStartingWith(folder.Path(), ".server.mdb");
    ASSERT_EQ(left.size(), 2u) << killed.err;
    EXPECT_EQ(left[0].rfind(".server.mdb.new-", 0), 0u);
    EXPECT_EQ(left[1], left[0] + "-journal");

    test_support::SpawnedProgram server = StartProgram(folder.Path(), settings.Path(), port);
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(server.WaitUntilListening(port, std::chrono::seconds(15)));
    server.Stop();
    EXPECT_EQ(FilesStartingWith(folder.Path(), "server.mdb"), std::vector<std::string>{"server.mdb"});
    EXPECT_EQ(FilesStartingWith(folder.Path(), ".server.mdb"), std::vector<std::string>{});
    auto tables = RunSqlite(folder.Path() + "/server.mdb",
                            "PRAGMA integrity_check; SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                            "AND name NOT LIKE 'sqlite%';");
    EXPECT_EQ(tables.out, "ok\n10\n") << tables.err;
}

}  // namespace
