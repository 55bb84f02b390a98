/*
 * Tests SettingsStore, which keeps each key as a folder under a root and each value as one file
 * holding the raw bytes. The cases cover round trips and reads that create nothing. They also
 * cover little-endian 32-bit counters, case-blind key names with exact value names, refusal of
 * names that could leave the root, and deletion. The last group covers a write that fails midway,
 * increments racing across threads and a forked process, and the choice of default root. The root
 * sits one level inside a fresh temporary folder, so anything written beside it shows up.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = platform::SettingsStore::Bytes;

// Each backslash-separated part becomes one folder level below the root, as the file path checked
// in the first test shows.
constexpr char kServerKey[] = "Software\\Vantorell\\Wrenhaven";

Bytes FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sorting makes comparisons independent of directory iteration order.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A store whose root lies inside a fresh temporary folder (the folder's other
// entries show anything that escaped the root).
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }

    const test_support::TempFolder m_temp;
    const fs::path m_outer = m_temp.Path();
    // The fixture does not create the root; the store creates it on the first write.
    const fs::path m_root = m_outer / "root";
};

TEST_F(SettingsStoreTest, RawBytesRoundTripAsOneFilePerValue)
{
    platform::SettingsStore store(m_root);
    // The bytes include NUL, 0xFF, a backslash and CR LF, none of which may be altered. The
    // value's file must hold exactly these bytes.
    const Bytes raw = {0x00, 0x01, 0xFF, 0x00, 0x5C, 0x0D, 0x0A, 0x00};
    ASSERT_TRUE(store.WriteBinary(kServerKey, "back path", raw));
    EXPECT_EQ(store.ReadBinary(kServerKey, "back path"), raw);
    EXPECT_EQ(FileBytes(m_root / "Software" / "Vantorell" / "Wrenhaven" / "back path"), raw);

    // An empty value reads back as an empty vector, not nullopt, so a present empty value stays
    // distinct from a missing one.
    ASSERT_TRUE(store.WriteBinary(kServerKey, "back path", Bytes{}));
    EXPECT_EQ(store.ReadBinary(kServerKey, "back path"), Bytes{});

    // A second store on the same root sees the value: nothing is cached.
    ASSERT_TRUE(store.WriteBinary(kServerKey, "back path", raw));
    EXPECT_EQ(platform::SettingsStore(m_root).ReadBinary(kServerKey, "back path"), raw);
}

TEST_F(SettingsStoreTest, ReadsOfMissingKeysOrValuesCreateNothing)
{
    platform::SettingsStore store(m_root);
    EXPECT_EQ(store.ReadBinary(kServerKey, "exam id"), std::nullopt);
    EXPECT_EQ(store.ReadUInt32(kServerKey, "exam id"), std::nullopt);
    EXPECT_FALSE(store.KeyExists(kServerKey));
    // Failed reads and KeyExists leave even the root uncreated.
    EXPECT_FALSE(fs::exists(m_root));

    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 1));
    EXPECT_TRUE(store.KeyExists(kServerKey));
    // Writing a value creates every parent key along the path.
    EXPECT_TRUE(store.KeyExists("Software\\Vantorell"));
    EXPECT_EQ(store.ReadBinary(kServerKey, "patient id"), std::nullopt);
    EXPECT_EQ(store.ReadBinary("Software\\Vantorell\\Other", "exam id"), std::nullopt);
    EXPECT_FALSE(fs::exists(m_root / "Software" / "Vantorell" / "Other"));
}

TEST_F(SettingsStoreTest, CountersAreFourLittleEndianBytes)
{
    platform::SettingsStore store(m_root);
    const fs::path file = m_root / "Software" / "Vantorell" / "Wrenhaven" / "exam id";

    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 42));
    // 42 is stored as 42,0,0,0 and 0x01020304 as 4,3,2,1: least significant byte first.
    EXPECT_EQ(FileBytes(file), (Bytes{42, 0, 0, 0}));
    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 0x01020304));
    EXPECT_EQ(FileBytes(file), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(store.ReadUInt32(kServerKey, "exam id"), 0x01020304u);

    // A 4-byte read of a shorter or longer value.
    ASSERT_TRUE(store.WriteBinary(kServerKey, "exam id", Bytes{0x2A}));
    // A short value is padded with zero bytes, so 0x2A alone reads as 42. A long value contributes
    // only its first four bytes, so {1,0,0,0,9,9} reads as 1.
    EXPECT_EQ(store.ReadUInt32(kServerKey, "exam id"), 42u);
    ASSERT_TRUE(store.WriteBinary(kServerKey, "exam id", Bytes{1, 0, 0, 0, 9, 9}));
    EXPECT_EQ(store.ReadUInt32(kServerKey, "exam id"), 1u);

    std::uint32_t result = 0;
    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 0xFFFFFFFFu));
    // The increment wraps: 0xFFFFFFFF becomes 0, and result receives the new value. For a missing
    // value the last argument is stored and returned as is, so 5 gives 5, not 6.
    ASSERT_TRUE(store.IncrementUInt32(kServerKey, "exam id", result));
    EXPECT_EQ(result, 0u);
    ASSERT_TRUE(store.IncrementUInt32(kServerKey, "fresh", result, 5));
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(FileBytes(file.parent_path() / "fresh"), (Bytes{5, 0, 0, 0}));
}

TEST_F(SettingsStoreTest, TextValuesHaveNoTerminatorAndReadUpToNul)
{
    platform::SettingsStore store(m_root);
    ASSERT_TRUE(store.WriteString("Software\\vantorell\\DICOMDIR", "UID", "3.2.1445.1700000000.17"));
    // 22 is exactly the text's length, so no terminating NUL is stored. Reading stops at the first
    // NUL, which is why the "\0old tail" written below is not returned.
    EXPECT_EQ(FileBytes(m_root / "Software" / "vantorell" / "DICOMDIR" / "UID").size(), 22u);
    EXPECT_EQ(store.ReadString("Software\\vantorell\\DICOMDIR", "UID"), "3.2.1445.1700000000.17");

    const std::string gbkPath = "D:\\\xD3\xB0\xCF\xF1";  // GBK bytes pass through
    ASSERT_TRUE(store.WriteString(kServerKey, "back path", gbkPath + std::string("\0old tail", 9)));
    EXPECT_EQ(store.ReadString(kServerKey, "back path"), gbkPath);
}

TEST_F(SettingsStoreTest, KeysMatchWithoutCaseValuesExactly)
{
    platform::SettingsStore store(m_root);
    ASSERT_TRUE(store.WriteUInt32("Software\\Vantorell\\DICOMDIR", "TOTLE", 7));
    EXPECT_EQ(store.ReadUInt32("SOFTWARE\\vantorell\\dicomdir", "TOTLE"), 7u);
    // The differently cased key reuses the existing folders in their first spelling rather than
    // making a second one. The value name "totle", however, must match exactly.
    ASSERT_TRUE(store.WriteUInt32("software\\VANTORELL\\DicomDir", "TOTLE", 8));
    EXPECT_EQ(Entries(m_root / "Software"), std::vector<std::string>{"Vantorell"});
    EXPECT_EQ(store.ReadUInt32("Software\\Vantorell\\DICOMDIR", "TOTLE"), 8u);
    EXPECT_EQ(store.ReadUInt32("Software\\Vantorell\\DICOMDIR", "totle"), std::nullopt);
    // Separators at the ends or doubled name the same key.
    EXPECT_EQ(store.ReadUInt32("\\Software\\\\Vantorell\\DICOMDIR\\", "TOTLE"), 8u);
}

TEST_F(SettingsStoreTest, NamesThatCouldLeaveTheRootAreRefused)
{
    platform::SettingsStore store(m_root);
    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 1));
    // The refused names are parent or current-folder parts in either separator style, an absolute
    // path, a tab, a newline or an embedded NUL, and parts of 256 bytes. Refused value names are
    // also empty ones, ones containing a separator, and ".lock". Write, delete and read must all
    // refuse each case.
    const std::pair<std::string, std::string> refused[] = {
        {"..", "x"},
        {"Software\\..\\..\\escaped", "x"},
        {"Software\\.", "x"},
        {"Software/../../escaped", "x"},
        {"/tmp", "x"},
        {"Software\\a\tb", "x"},
        {std::string("Software\\a\0b", 12), "x"},
        {"Software\\" + std::string(256, 'k'), "x"},
        {kServerKey, ""},
        {kServerKey, ".."},
        {kServerKey, "."},
        {kServerKey, "..\\..\\escaped"},
        {kServerKey, "../escaped"},
        {kServerKey, "sub\\value"},
        {kServerKey, ".lock"},
        {kServerKey, "line\nbreak"},
        {kServerKey, std::string(256, 'v')},
    };
    for (const auto& [key, value] : refused) {
        SCOPED_TRACE("key \"" + key + "\" value \"" + value + "\"");
        EXPECT_FALSE(store.WriteBinary(key, value, Bytes{1, 2}));
        EXPECT_FALSE(store.DeleteValue(key, value));
        EXPECT_EQ(store.ReadBinary(key, value), std::nullopt);
        // LockKey takes only a key, so it is checked on the rows with a bad key, whose value name
        // is the harmless "x".
        if (value == "x") {
            platform::SettingsStore::KeyLock lock;
            EXPECT_FALSE(store.LockKey(key, lock));
            EXPECT_FALSE(lock.locked());
        }
    }
    // These listings show that no refused call created anything, inside the root or beside it.
    EXPECT_EQ(Entries(m_outer), std::vector<std::string>{"root"});
    EXPECT_EQ(Entries(m_root), std::vector<std::string>{"Software"});
    EXPECT_EQ(Entries(m_root / "Software" / "Vantorell" / "Wrenhaven"), std::vector<std::string>{"exam id"});
}

TEST_F(SettingsStoreTest, DeleteValuesAndKeyTrees)
{
    platform::SettingsStore store(m_root);
    ASSERT_TRUE(store.WriteUInt32(kServerKey, "exam id", 3));
    ASSERT_TRUE(store.WriteString(kServerKey, "back path", "/srv"));
    ASSERT_TRUE(store.WriteString("Software\\Vantorell\\DICOMDIR", "UID", "1.2"));

    EXPECT_TRUE(store.DeleteValue(kServerKey, "exam id"));
    EXPECT_EQ(store.ReadBinary(kServerKey, "exam id"), std::nullopt);
    EXPECT_EQ(store.ReadString(kServerKey, "back path"), "/srv");
    // Deleting a missing value, even under a missing key, succeeds and creates no key.
    EXPECT_TRUE(store.DeleteValue(kServerKey, "exam id"));  // already gone
    EXPECT_TRUE(store.DeleteValue("Software\\Nowhere", "exam id"));
    EXPECT_FALSE(store.KeyExists("Software\\Nowhere"));

    // Both names reduce to no key parts, so deleting the root itself is refused.
    EXPECT_FALSE(store.DeleteKey(""));
    EXPECT_FALSE(store.DeleteKey("\\"));
    // The key is matched without case and its whole subtree goes, while the parent stays.
    EXPECT_TRUE(store.DeleteKey("software\\vantorell"));
    EXPECT_FALSE(store.KeyExists(kServerKey));
    EXPECT_FALSE(store.KeyExists("Software\\Vantorell"));
    EXPECT_TRUE(store.KeyExists("Software"));
    EXPECT_TRUE(store.DeleteKey("Software\\Vantorell"));  // already gone
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldValueAndNoTemporaryFile)
{
    platform::SettingsStore store(m_root);
    const Bytes old = {1, 2, 3};
    ASSERT_TRUE(store.WriteBinary(kServerKey, "back path", old));

    // The child may write at most 8 bytes to any file, so the 4096-byte value fails
    // part way through (this holds for root too, unlike a read-only folder).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes the write past the limit fail with an error instead of killing
        // the child. The exit code is inverted so 0 means the write failed, and _exit skips the
        // test framework's teardown in the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const platform::Status status = store.WriteBinary(kServerKey, "back path", Bytes(4096, 0xAB));
        ::_exit(status.ok() ? 1 : 0);
    }
    int waitStatus = 0;
    ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 0) << "the write should have failed";

    // The old bytes survive, and the folder holds only the value file, so no partly written
    // temporary file remains.
    EXPECT_EQ(store.ReadBinary(kServerKey, "back path"), old);
    EXPECT_EQ(Entries(m_root / "Software" / "Vantorell" / "Wrenhaven"), std::vector<std::string>{"back path"});
}

TEST_F(SettingsStoreTest, ConcurrentIncrementsFromThreadsAndProcessesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    const fs::path resultsFile = m_outer / "child-results";

    // Each process runs kThreads threads; every increment's result is recorded so a
    // number handed out twice shows as a duplicate.
    auto run = [&](std::vector<std::uint32_t>& results) {
        // Each process has its own store object, shared by its threads, so the test covers locking
        // both within one object and across processes.
        platform::SettingsStore store(m_root);
        std::vector<std::vector<std::uint32_t>> perThread(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread appends only to its own vector, so the results need no lock and are
            // merged after the joins.
            threads.emplace_back([&store, &mine = perThread[t]] {
                for (int i = 0; i < kPerThread; ++i) {
                    std::uint32_t value = 0;
                    if (store.IncrementUInt32(kServerKey, "exam id", value))
                        mine.push_back(value);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const auto& mine : perThread)
            results.insert(results.end(), mine.begin(), mine.end());
    };

    // The forked child increments at the same time as the parent. It sends its results through a
    // file because the processes share no memory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::uint32_t> results;
        run(results);
        std::ofstream out(resultsFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(results.data()),
                  static_cast<std::streamsize>(results.size() * sizeof(std::uint32_t)));
        out.close();
        ::_exit(out ? 0 : 1);
    }
    std::vector<std::uint32_t> results;
    run(results);
    int waitStatus = 0;
    ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);

    const Bytes childBytes = FileBytes(resultsFile);
    // The raw uint32 bytes were written on the same machine, so they are copied back without any
    // byte-order conversion.
    std::vector<std::uint32_t> childResults(childBytes.size() / sizeof(std::uint32_t));
    std::memcpy(childResults.data(), childBytes.data(), childResults.size() * sizeof(std::uint32_t));
    results.insert(results.end(), childResults.begin(), childResults.end());

    // 2 processes × 4 threads × 25 gives 200 increments. Sorted, the results must be exactly 1 to
    // 200: the first increment of the missing value yields 1, and a lost update would show as a
    // repeat plus a gap.
    constexpr std::uint32_t kTotal = 2 * kThreads * kPerThread;
    ASSERT_EQ(results.size(), kTotal);
    std::sort(results.begin(), results.end());
    for (std::uint32_t i = 0; i < kTotal; ++i)
        ASSERT_EQ(results[i], i + 1) << "a counter value was handed out twice or skipped";
    EXPECT_EQ(platform::SettingsStore(m_root).ReadUInt32(kServerKey, "exam id"), kTotal);
}

TEST_F(SettingsStoreTest, DefaultRootComesFromTheEnvironmentOrTheProgramFolder)
{
    // SETTINGS_ROOT is process-wide, so its old value is saved and put back at the end.
    const char* saved = std::getenv("SETTINGS_ROOT");
    const std::optional<std::string> savedRoot = saved ? std::optional<std::string>(saved) : std::nullopt;

    setenv("SETTINGS_ROOT", m_root.c_str(), 1);
    // A set SETTINGS_ROOT is used as the root unchanged. Without it, the root is "settings" inside
    // the program folder.
    EXPECT_EQ(platform::SettingsStore::Default().root(), m_root);
    unsetenv("SETTINGS_ROOT");
    platform::SetProgramFolder(m_outer);
    EXPECT_EQ(platform::SettingsStore::Default().root(), m_outer / "settings");
    platform::SetProgramFolder(std::nullopt);

    if (savedRoot)
        setenv("SETTINGS_ROOT", savedRoot->c_str(), 1);
}

}  // namespace
