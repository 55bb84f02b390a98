/*
 * Tests Database against real files: Open refuses a missing file and a non-database file without
 * creating or changing either, a created file can be read by the sqlite3 shell, and a bound
 * parameter is stored as plain text. The Transaction test checks that rows survive only when an
 * outer Commit ran. Each test works in its own TempFolder. Results are checked through a reader
 * outside Database, either RunSqlite or the file's raw bytes.
 */
#include "platform/records/Database.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

using test_support::RunSqlite;
using test_support::TempFolder;

// Returns the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DatabaseTest, OpenNeverCreatesAndNeverDamagesAFile)
{
    TempFolder folder;
    Database db;

    std::string missing = folder.File("missing.mdb");
    EXPECT_FALSE(db.Open(missing).ok());
    // The failed Open must leave the path absent, so opening never creates a file.
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A file that is not a database: refused by both Open and Create, left as it was.
    std::string foreign = folder.File("foreign.mdb");
    const std::string content = "Standard database? not really" + std::string(3000, 'x');
    std::ofstream(foreign, std::ios::binary) << content;
    Status opened = db.Open(foreign);
    EXPECT_FALSE(opened.ok());
    // The error text must carry the file's name so the failure points at the right file.
    EXPECT_NE(opened.text().find("foreign.mdb"), std::string::npos) << opened.text();
    EXPECT_FALSE(db.IsOpen());
    // Create on a path that already holds a non-database file also fails instead of replacing it.
    EXPECT_FALSE(db.Create(foreign).ok());
    // A byte-for-byte match shows that neither the refused Open nor the refused Create wrote into
    // the file.
    EXPECT_EQ(ReadFile(foreign), content);
}

TEST(DatabaseTest, CreatedFileIsADatabaseForOtherReaders)
{
    TempFolder folder;
    std::string path = folder.File("new.mdb");
    {
        Database db;
        ASSERT_TRUE(db.Create(path).ok());
        ASSERT_TRUE(db.Execute("CREATE TABLE t (a TEXT)").ok());
        // The text is bound as ?1, so its quote and DROP are stored as a value; the shell reading
        // back exactly this text shows no statement ran from it.
        ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?1)", {SqlValue("x'); DROP TABLE t; --")}).ok());
    }
    auto result = RunSqlite(path, "SELECT a FROM t;");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "x'); DROP TABLE t; --\n");

    Database again;
    EXPECT_TRUE(again.Open(path).ok());
    EXPECT_TRUE(again.TableExists("t"));
    // TableExists is false for a name with no table in the file.
    EXPECT_FALSE(again.TableExists("T2"));
}

TEST(DatabaseTest, TransactionKeepsOnlyWhatWasCommitted)
{
    TempFolder folder;
    std::string path = folder.File("tx.mdb");
    Database db;
    ASSERT_TRUE(db.Create(path).ok());
    ASSERT_TRUE(db.Execute("CREATE TABLE t (a INTEGER)").ok());
    {
        Transaction tx(db);
        ASSERT_TRUE(tx.Begun().ok());
        ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (1)").ok());
        {
            // This Transaction never commits; leaving its scope must undo row 2 while the outer
            // one goes on to keep row 1.
            Transaction inner(db);
            ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (2)").ok());
        }  // inner rolled back
        ASSERT_TRUE(tx.Commit().ok());
    }
    {
        Transaction tx(db);
        // No Commit is called, so leaving the scope undoes row 3.
        ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (3)").ok());
    }  // rolled back
    // The shell sees only the committed row, so group_concat prints "1".
    auto result = RunSqlite(path, "SELECT group_concat(a) FROM t;");
    EXPECT_EQ(result.out, "1\n") << result.err;
}

}  // namespace
}  // namespace platform
