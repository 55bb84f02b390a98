// Parameter files written record by record must be byte-equal to files an
// independent writer makes, read back in order with empty texts skipped, and a
// damaged or missing file must neither crash nor invent records.
#include "message_link/CommandCodes.h"
#include "message_link/ParamFile.h"
#include "message_link/tests/LinkTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

using namespace link_commands;
using link_test::ReadWholeFile;
using link_test::RunScript;

namespace {

// Each test gets its own temporary folder from m_dir, removed when the test ends; every file
// written or read by a test is placed inside it through Path.
class MessageLinkParamFile : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    std::string Path(const char* name) const { return (m_dir.path() + "/" + name).toStdString(); }
    // Runs param_fixture.py with the kind and the target path so the independent writer leaves
    // "<kind>.ref" beside the tested file; if the script fails the test is marked failed, the read
    // yields an empty string and the byte comparison fails too.
    std::string Fixture(const char* kind) const
    {
        std::string path = Path((std::string(kind) + ".ref").c_str());
        EXPECT_TRUE(RunScript("param_fixture.py", {kind, QString::fromStdString(path)}));
        return ReadWholeFile(path);
    }
    // Collects every record ReadRecords hands to the callback, in file order; when opened is given
    // it receives ReadRecords' own result, so a caller can tell a missing file from an empty one.
    static std::vector<param_file::ParamRecord> ReadAll(const std::string& path, bool* opened = nullptr)
    {
        std::vector<param_file::ParamRecord> records;
        bool ok = param_file::ReadRecords(path, [&](const param_file::ParamRecord& r) { records.push_back(r); });
        if (opened)
            *opened = ok;
        return records;
    }
};

const char kChest[] = "\xD0\xD8\xB2\xBF\xD7\xDD\xB8\xF4";  // 胸部纵隔 in GBK

TEST_F(MessageLinkParamFile, PresetFileMatchesIndependentWriter)
{
    const std::string path = Path("perset_wl_CT.wl");
    // Two presets of three text records each give six records, so records[3] is the second
    // preset's name and records[5] its level.
    for (auto [name, width, level] : {std::tuple{"CT", "400", "40"}, std::tuple{kChest, "350", "-50"}}) {
        ASSERT_TRUE(param_file::AppendText(path, PARAM_PRESET_NAME, name));
        ASSERT_TRUE(param_file::AppendText(path, PARAM_PRESET_WIDTH, width));
        ASSERT_TRUE(param_file::AppendText(path, PARAM_PRESET_LEVEL, level));
    }
    EXPECT_EQ(ReadWholeFile(path), Fixture("preset"));

    std::vector<param_file::ParamRecord> records = ReadAll(path);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].command, PARAM_PRESET_NAME);
    EXPECT_EQ(records[0].text, "CT");
    EXPECT_EQ(records[3].text, kChest);
    EXPECT_EQ(records[5].text, "-50");
}

TEST_F(MessageLinkParamFile, LayoutFileMatchesIndependentWriter)
{
    const std::string path = Path("CT_layout.dat");
    // The pairs (1,1) and (2,3) give four long records, rows then columns, so records[2] and
    // records[3] hold the second pair's 2 and 3.
    for (auto [rows, cols] : {std::pair{1, 1}, std::pair{2, 3}}) {
        ASSERT_TRUE(param_file::AppendLong(path, PARAM_LAYOUT_ROWS, rows));
        ASSERT_TRUE(param_file::AppendLong(path, PARAM_LAYOUT_COLS, cols));
    }
    EXPECT_EQ(ReadWholeFile(path), Fixture("layout"));
    std::vector<param_file::ParamRecord> records = ReadAll(path);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].longValue, 2);
    EXPECT_EQ(records[3].longValue, 3);
    EXPECT_EQ(records[3].type, 2);
}

TEST_F(MessageLinkParamFile, MixedTypesRoundTripAndEmptyTextIsSkipped)
{
    const std::string path = Path("mixed.dat");
    // The empty text is still written and must match the fixture byte for byte, but reading raises
    // nothing for it, so every later record shifts down by one and records[0] is command 8.
    ASSERT_TRUE(param_file::AppendText(path, 7, ""));
    // INT32_MIN and 1e300 push the long and double records to their extremes.
    ASSERT_TRUE(param_file::AppendLong(path, 8, INT32_MIN));
    ASSERT_TRUE(param_file::AppendDouble(path, 9, -0.125));
    ASSERT_TRUE(param_file::AppendText(path, 10, "\xB1\xA8\xB8\xE6::x"));
    ASSERT_TRUE(param_file::AppendDouble(path, 11, 1e300));
    EXPECT_EQ(ReadWholeFile(path), Fixture("mixed"));

    std::vector<param_file::ParamRecord> records = ReadAll(path);
    ASSERT_EQ(records.size(), 4u);  // the empty text raises nothing
    EXPECT_EQ(records[0].command, 8);
    EXPECT_EQ(records[0].longValue, INT32_MIN);
    EXPECT_EQ(records[1].doubleValue, -0.125);
    EXPECT_EQ(records[2].text, "\xB1\xA8\xB8\xE6::x");
    EXPECT_EQ(records[3].doubleValue, 1e300);
}

TEST_F(MessageLinkParamFile, MissingFoldersAreCreatedOnFirstAppend)
{
    const std::string path = Path("a/b/c/presets.wl");
    ASSERT_TRUE(param_file::AppendLong(path, 1, 5));
    std::vector<param_file::ParamRecord> records = ReadAll(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].longValue, 5);
}

TEST_F(MessageLinkParamFile, NothingWrittenIsReportedAsFailure)
{
    // The folder chain cannot be made: a plain file stands where a folder should be.
    const std::string blocker = Path("blocker");
    // Writing blocker as a file first means the later path blocker/sub cannot become a folder.
    ASSERT_TRUE(param_file::AppendLong(blocker, 1, 1));
    EXPECT_FALSE(param_file::AppendLong(blocker + "/sub/file.dat", 1, 1));
    // A folder cannot be appended to either.
    EXPECT_FALSE(param_file::AppendText(m_dir.path().toStdString(), 1, "x"));
    // A record longer than any reader accepts is not written; the largest one is.
    const std::string path = Path("long.dat");
    // A text of 32769 bytes is refused and leaves no record behind; 32768 bytes is still written,
    // so the file holds only command 2.
    EXPECT_FALSE(param_file::AppendText(path, 1, std::string(32769, 'a')));
    ASSERT_TRUE(param_file::AppendText(path, 2, std::string(32768, 'b')));
    std::vector<param_file::ParamRecord> records = ReadAll(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, 2);
}

TEST_F(MessageLinkParamFile, DamagedFilesEndReadingQuietly)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t expected;
    };
    // Builds a 16-byte header with command, length and type each stored low byte first in four
    // bytes and the last four left zero; header(1, 2, 1) starts 01 00 00 00 02 00 00 00 01 00 00
    // 00.
    auto header = [](int command, int length, int type) {
        std::string h(16, '\0');
        for (int i = 0; i < 4; ++i) {
            h[i] = static_cast<char>(command >> (8 * i));
            h[4 + i] = static_cast<char>(length >> (8 * i));
            h[8 + i] = static_cast<char>(type >> (8 * i));
        }
        return h;
    };
    auto join = [](std::initializer_list<std::string> parts) {
        std::string all;
        for (const std::string& part : parts)
            all.append(part);
        return all;
    };
    // A valid two-byte text record; each case's expected count is how many records are read before
    // reading stops or the bytes run out.
    const std::string good = join({header(1, 2, 1), "ok"});
    // The expected counts show the two kinds of damage: a truncated body, a short header or a huge
    // length stop reading, so a good record after them is never reached, while a negative length
    // or an unknown type raises nothing and reading goes on.
    const Case cases[] = {
        {"truncated last record", join({good, header(2, 5, 1), "ab"}), 1},
        {"short header", join({good, std::string(7, '\x01')}), 1},
        // A length far beyond any record stops reading instead of allocating it.
        {"huge length", join({good, header(3, 0x7FFFFFF0, 1), "zz", good}), 1},
        {"negative length is skipped", join({header(4, -1, 1), good}), 1},
        {"unknown type raises nothing", join({header(5, 3, 9), "abc", good}), 1},
        {"largest record read", join({header(6, 32768, 1), std::string(32768, 'q'), good}), 2},
    };
    for (const Case& c : cases) {
        const std::string path = Path("damaged.dat");
        // Every case rewrites the same file with truncation, so no bytes of an earlier case
        // remain.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(ReadAll(path).size(), c.expected) << c.name;
    }
    bool opened = true;
    // opened starts true so that reading false proves ReadRecords reported the missing file.
    EXPECT_TRUE(ReadAll(Path("missing.dat"), &opened).empty());
    EXPECT_FALSE(opened);
}

TEST_F(MessageLinkParamFile, CreatePathMakesFoldersUpToTheLastSeparator)
{
    struct Case {
        std::string path;
        bool created;
        std::string folder;  // must exist afterwards ("" for none)
        std::string absent;  // must not exist afterwards ("" for none)
    };
    const std::string base = m_dir.path().toStdString();
    // The cases run in order and build on each other: the third finds x/y already made by the
    // first and so returns false; the name after the last separator is never created, and a name
    // without a separator creates nothing.
    const Case cases[] = {
        {base + "/x/y/file.txt", true, base + "/x/y", base + "/x/y/file.txt"},
        {base + "/p/q/", true, base + "/p/q", ""},
        {base + "/x/y/other.txt", false, base + "/x/y", ""},  // nothing new
        {"plainname.txt", false, "", "plainname.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(param_file::CreatePath(c.path), c.created) << c.path;
        struct stat info;
        if (!c.folder.empty()) {
            EXPECT_TRUE(::stat(c.folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << c.folder;
        }
        if (!c.absent.empty()) {
            EXPECT_NE(::stat(c.absent.c_str(), &info), 0) << c.absent;
        }
    }
}

}  // namespace
