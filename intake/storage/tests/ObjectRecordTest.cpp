// The 1,544-byte object record, the numbered files records, temporary and
// print files are created as, and records left pending by receivers that died.
#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"
#include "intake/storage/PendingRecord.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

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
    long counter = 3;
    auto written = WriteNumberedFile(m_dir, m_name, counter, "fresh");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->filename(), "77_5.dat");
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(Read(*written), "fresh");
    EXPECT_EQ(Read(m_dir / "77_3.dat"), "older");
    EXPECT_EQ(Read(m_dir / "77_4.dat"), "old");

    long tempCounter = 5;
    auto created = CreateNumberedFile(m_dir, m_name, tempCounter);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->filename(), "77_6.dat");
    EXPECT_EQ(tempCounter, 7);
    EXPECT_EQ(Read(*written), "fresh");
    // No side file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir))
        ++files;
    EXPECT_EQ(files, 4);
}

TEST_F(NumberedFileTest, MissingFolderFailsWithoutCounting)
{
    long counter = 0;
    EXPECT_FALSE(WriteNumberedFile(m_dir / "absent", m_name, counter, "x"));
    EXPECT_FALSE(CreateNumberedFile(m_dir / "absent", m_name, counter));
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

}  // namespace
