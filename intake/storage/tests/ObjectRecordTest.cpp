// The 1,544-byte object record and the numbered files records, temporary and
// print files are created as.
#include "intake/storage/NumberedFile.h"
#include "intake/storage/ObjectRecord.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("numbered_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path m_dir;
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

}  // namespace
