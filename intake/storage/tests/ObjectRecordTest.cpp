// The 1,544-byte object record, the numbered files records, temporary and
// print files are created as, and records left pending by receivers that died.
#include "intake/storage/CarriedRecord.h"
#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"
#include "intake/storage/PendingRecord.h"
#include "intake/storage/RecordFileReserve.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/ThreadState.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(ObjectRecordTest, FieldsSitAtTheirOffsets)
{
    ObjectRecord r;
    r.SetCallingAeTitle("CALLING");
    r.SetSopInstanceUid("1.2.3");
    r.SetSopClassUid("1.2.840.10008.5.1.4.1.1.2");
    r.SetCalledAeTitle("STORE");
    r.flags = 0xC000;
    r.SetFilePath("/data/CT/1.2.3");
    r.fileList = 0xDEADBEEF;  // meaningful in memory only
    const auto bytes = r.ToBytes();
    ASSERT_EQ(bytes.size(), 1544u);
    EXPECT_STREQ(bytes.data() + 0, "CALLING");
    EXPECT_STREQ(bytes.data() + 128, "1.2.3");
    EXPECT_STREQ(bytes.data() + 256, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_STREQ(bytes.data() + 384, "STORE");
    EXPECT_EQ(std::memcmp(bytes.data() + 512, "\x00\xC0\x00\x00", 4), 0);
    EXPECT_STREQ(bytes.data() + 516, "/data/CT/1.2.3");
    EXPECT_EQ(std::memcmp(bytes.data() + 1540, "\0\0\0\0", 4), 0);

    auto back = ObjectRecord::FromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CalledAeTitle(), "STORE");
    EXPECT_EQ(back->flags, 0xC000u);
    EXPECT_EQ(back->FilePath(), "/data/CT/1.2.3");
    EXPECT_FALSE(ObjectRecord::FromBytes(std::span<const char>(bytes.data(), 1543)));
}

TEST(ObjectRecordTest, LongTextKeepsItsTerminator)
{
    ObjectRecord r;
    r.SetSopInstanceUid(std::string(200, '7'));
    r.SetCalledAeTitle("NEXT");
    EXPECT_EQ(r.SopInstanceUid(), std::string(127, '7'));
    EXPECT_EQ(r.CalledAeTitle(), "NEXT");  // the neighbour is untouched
}

class NumberedFileTest : public ::testing::Test {
protected:
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const test_support::TempFolder m_temp;
    const fs::path m_dir = m_temp.Path();
    NumberedName m_name = [](long n) { return "77_" + std::to_string(n) + ".dat"; };
};

TEST_F(NumberedFileTest, TakenNamesAreSkippedNeverOverwritten)
{
    std::ofstream(m_dir / "77_3.dat") << "older";
    std::ofstream(m_dir / "77_4.dat") << "old";
    std::ofstream(m_dir / "page") << "fresh";
    long counter = 3;
    auto written = MoveNumberedFile(m_dir, m_name, counter, m_dir / "page");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->filename(), "77_5.dat");
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(Read(*written), "fresh");
    EXPECT_FALSE(fs::exists(m_dir / "page"));  // moved, not copied
    EXPECT_EQ(Read(m_dir / "77_3.dat"), "older");
    EXPECT_EQ(Read(m_dir / "77_4.dat"), "old");

    long tempCounter = 5;
    auto created = ReserveNumberedFile(m_dir, m_name, tempCounter);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->path.filename(), "77_6.dat");
    EXPECT_EQ(tempCounter, 7);
    EXPECT_EQ(Read(*written), "fresh");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir))
        ++files;
    EXPECT_EQ(files, 4);
}

TEST_F(NumberedFileTest, MissingFolderFailsWithoutCounting)
{
    std::ofstream(m_dir / "page") << "x";
    long counter = 0;
    EXPECT_FALSE(MoveNumberedFile(m_dir / "absent", m_name, counter, m_dir / "page"));
    EXPECT_TRUE(fs::exists(m_dir / "page"));
    EXPECT_FALSE(ReserveNumberedFile(m_dir / "absent", m_name, counter));
    EXPECT_EQ(counter, 0);
}

// A pending record a receiver left when it died is recorded once, only when the
// very file it was written for is in place; one a live receiver holds is left.
TEST_F(NumberedFileTest, PendingRecordsOfDeadReceiversAreCompletedOnce)
{
    const fs::path records = m_dir / "new";
    fs::create_directories(records);
    auto placed = [&](const std::string& name) {
        std::ofstream(m_dir / name) << "image " << name;
        struct stat info {};
        ::stat((m_dir / name).c_str(), &info);
        return static_cast<std::uint64_t>(info.st_ino);
    };
    auto recordOf = [&](const std::string& name) {
        ObjectRecord r;
        r.SetSopInstanceUid(name);
        r.SetFilePath((m_dir / name).string());
        return r;
    };
    // What a receiver killed at each step leaves, written as it writes it.
    auto leftover = [&](const std::string& name, std::uint64_t inode, std::size_t bytes = ObjectRecord::kSize) {
        const fs::path pending = records / (".unrecorded-" + std::to_string(inode) + "-a1B2c3");
        std::ofstream(pending, std::ios::binary).write(recordOf(name).ToBytes().data(), std::streamsize(bytes));
        return pending;
    };
    const fs::path inPlace = leftover("1.1", placed("1.1"));           // killed after placing the file
    const fs::path notPlaced = leftover("1.2", 999999999);             // killed before placing it
    const fs::path otherFile = leftover("1.3", placed("1.3") + 1000);  // another file took the name
    const fs::path cut = leftover("1.4", placed("1.4"), 100);          // killed writing the record
    const fs::path committed = leftover("1.5", placed("1.5"));         // killed after committing
    fs::create_hard_link(committed, records / "77_0.dat");
    // A receiver still at work holds its record.
    std::optional<PendingRecord> live = PendingRecord::Write(records, recordOf("1.6"), placed("1.6"));
    ASSERT_TRUE(live);

    long counter = 0;
    EXPECT_EQ(CompletePendingRecords(records, m_name, counter), 1);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(records))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u) << "the completed record, the committed one, the live one";
    EXPECT_EQ(names[1], "77_0.dat");
    EXPECT_EQ(names[2], "77_1.dat");
    EXPECT_EQ(names[0].rfind(".unrecorded-", 0), 0u);
    const std::string completed = Read(records / "77_1.dat");
    ASSERT_EQ(completed.size(), ObjectRecord::kSize);
    EXPECT_EQ(ObjectRecord::FromBytes(std::span<const char>(completed.data(), completed.size()))->SopInstanceUid(),
              "1.1");
    for (const fs::path& gone : {inPlace, notPlaced, otherFile, cut, committed})
        EXPECT_FALSE(fs::exists(gone)) << gone;

    // The live one, committed, is recorded once and leaves no pending name.
    EXPECT_TRUE(live->Commit(m_name, counter));
    live.reset();
    EXPECT_TRUE(fs::exists(records / "77_2.dat"));
    EXPECT_EQ(CompletePendingRecords(records, m_name, counter), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 3);
}

// A carried record is committed into a file made ahead, not a new one; the files
// made ahead are never taken for records: a reserve dropped, moved to another
// folder, cleared by hand or left by a process that died leaves no record and no
// file behind.
TEST_F(NumberedFileTest, RecordFilesMadeAheadTakeCommitsAndNeverBecomeRecords)
{
    const fs::path records = m_dir / "new";
    const fs::path elsewhere = m_dir / "other";
    fs::create_directories(records);
    fs::create_directories(elsewhere);
    auto hidden = [](const fs::path& folder) {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(".unrecorded-", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    // The reserve's thread makes the files: polled for, with a generous bound.
    auto eventually = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    auto inodeOf = [](const fs::path& p) -> std::uint64_t {
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    long counter = 0;
    // A record of `uid` carried by a received file placed in m_dir, committed.
    auto commit = [&](RecordFileReserve& reserve, const std::string& uid) {
        const fs::path target = m_dir / uid;
        const fs::path receiving = m_dir / ".receiving";
        const int fd = ::open(receiving.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ObjectRecord r;
        r.SetSopInstanceUid(uid);
        r.SetFilePath(target.string());
        std::optional<PendingRecord> pending = PendingRecord::Prepare(records, r, fd, target.string());
        fs::rename(receiving, target);
        const bool committed = pending && pending->Commit(m_name, counter, &reserve);
        pending.reset();
        ::close(fd);
        const std::string written = Read(records / m_name(counter - 1));
        return committed && written == std::string(r.ToBytes().data(), ObjectRecord::kSize);
    };
    {
        RecordFileReserve reserve(2);
        EXPECT_FALSE(reserve.Take(records)) << "nothing is made before it is first asked";
        const std::vector<pid_t> threadsBefore = test_support::ThreadsOfThisProcess();
        reserve.MakeUp();
        const std::vector<pid_t> started =
            test_support::ThreadsStartedBetween(threadsBefore, test_support::ThreadsOfThisProcess());
        ASSERT_EQ(started.size(), 1u) << "the reserve's thread starts with the first MakeUp";
        const pid_t filler = started.front();
        ASSERT_TRUE(eventually([&] { return hidden(records).size() == 2; }));
        const std::vector<fs::path> made = hidden(records);
        const std::uint64_t madeInodes[2] = {inodeOf(made[0]), inodeOf(made[1])};

        ASSERT_TRUE(commit(reserve, "1.8"));
        const std::uint64_t recordInode = inodeOf(records / "77_0.dat");
        EXPECT_TRUE(recordInode == madeInodes[0] || recordInode == madeInodes[1]) << "the record went into a new file";
        EXPECT_TRUE(eventually([&] { return hidden(records).size() == 2; })) << "the reserve is not made up again";

        // A file taken is not made up before its taker is done in the folder: once
        // the reserve's thread waits again (whether the Take woke it or not), it
        // has made nothing.
        std::optional<platform::WriterFile> held = reserve.Take(records);
        ASSERT_TRUE(held);
        ASSERT_TRUE(test_support::WaitUntilBlockedIn(filler, {SYS_futex}, std::chrono::seconds(30)));
        EXPECT_EQ(hidden(records).size(), 2u) << "made up while the taker still works in the folder";
        held->Drop();
        reserve.MakeUp();
        EXPECT_TRUE(eventually([&] { return hidden(records).size() == 2; }));

        // The folder cleared by hand: the commit makes its own file.
        for (const fs::path& f : hidden(records))
            fs::remove(f);
        EXPECT_TRUE(commit(reserve, "1.9"));
        EXPECT_TRUE(fs::exists(records / "77_1.dat"));

        // Asked for another folder: the files waiting in the first are removed.
        EXPECT_FALSE(reserve.Take(elsewhere));
        reserve.MakeUp();
        EXPECT_TRUE(eventually([&] { return hidden(elsewhere).size() == 2; }));
        EXPECT_TRUE(hidden(records).empty());
    }
    EXPECT_TRUE(hidden(elsewhere).empty()) << "files of a reserve outlive it";

    // What a process that died leaves: a file made ahead, empty, and one a
    // commit wrote before it could name it (the record is carried by its file,
    // whose mark makes it again).
    std::ofstream(records / ".unrecorded-0-aB3dE5");
    {
        ObjectRecord r;
        r.SetSopInstanceUid("1.10");
        r.SetFilePath((m_dir / "1.10").string());
        std::ofstream(m_dir / "1.10") << "image";
        std::ofstream(records / ".unrecorded-0-fG7hI9", std::ios::binary)
            .write(r.ToBytes().data(), std::streamsize(ObjectRecord::kSize));
    }
    EXPECT_EQ(CompletePendingRecords(records, m_name, counter), 0);
    EXPECT_TRUE(hidden(records).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 2);
}


// A placed file's carried record is made again at start from its mark, whether
// its attribute holds the record and the file's inode (as written now) or the
// record alone (files of older builds); an attribute of another size is no
// record. Two records that differ only in their UIDs are carried apart.
TEST_F(NumberedFileTest, MarkedRecordsOfBothFormsAreMadeAgain)
{
    const fs::path records = m_dir / "new";
    fs::create_directories(records);
    struct Placed {
        fs::path mark;
        std::array<char, ObjectRecord::kSize> bytes;
        std::string attribute;
    };
    // A file placed under `uid` whose attribute is written by `carry`.
    auto place = [&](const std::string& uid, const std::function<bool(int, std::uint64_t, const fs::path&,
                                                                         const std::array<char, ObjectRecord::kSize>&)>& carry) {
        const fs::path target = m_dir / uid;
        const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat info {};
        ::fstat(fd, &info);
        ObjectRecord r;
        r.SetSopInstanceUid(uid);
        r.SetFilePath(target.string());
        Placed placed{MarkOf(target, info.st_ino), r.ToBytes(), std::string(2000, '\0')};
        EXPECT_TRUE(carry(fd, info.st_ino, target, placed.bytes)) << uid;
        const ssize_t n = ::fgetxattr(fd, "user.kelvane.record", placed.attribute.data(), placed.attribute.size());
        placed.attribute.resize(n > 0 ? std::size_t(n) : 0);
        ::close(fd);
        return placed;
    };
    auto byHand = [](std::size_t size) {
        return [size](int fd, std::uint64_t, const fs::path& target, const std::array<char, ObjectRecord::kSize>& r) {
            std::string value(r.data(), r.size());
            value.resize(size, '\0');
            struct stat info {};
            ::fstat(fd, &info);
            return ::fsetxattr(fd, "user.kelvane.record", value.data(), value.size(), 0) == 0 &&
                   ::link(target.c_str(), MarkOf(target, info.st_ino).c_str()) == 0;
        };
    };
    const Placed now = place("1.2.3.100", CarryRecord);
    const Placed other = place("1.2.3.101", CarryRecord);
    const Placed older = place("1.2.3.102", byHand(ObjectRecord::kSize));
    const Placed odd = place("1.2.3.103", byHand(100));
    if (now.attribute.empty())
        GTEST_SKIP() << "this file system keeps no attributes";
    EXPECT_EQ(now.attribute.size(), ObjectRecord::kSize + 8);
    EXPECT_EQ(now.attribute.compare(0, ObjectRecord::kSize, now.bytes.data(), ObjectRecord::kSize), 0);
    EXPECT_NE(now.attribute.substr(ObjectRecord::kSize), other.attribute.substr(ObjectRecord::kSize))
        << "two files carry the same bytes after their records";

    long counter = 0;
    EXPECT_EQ(CompleteMarkedRecords({m_dir}, records, m_name, counter), 3);
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(records))
        made.push_back(Read(e.path()));
    std::sort(made.begin(), made.end());
    std::vector<std::string> expected;
    for (const Placed* p : {&now, &other, &older})
        expected.emplace_back(p->bytes.data(), p->bytes.size());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
}

}  // namespace
