/*
 * Checks StudyInfoRecord against bytes built outside the class, and checks field round trips,
 * brim-full fields, unknown codes and Clear. The first test writes the same values as UTF-8 to a
 * tab-separated file and runs a Python script on it. It then compares the 9,280 bytes the script
 * writes with the record's bytes.
 */
#include "common/study_info/StudyInfoRecord.h"

#include "platform/testsupport/TempFolder.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Fields in UTF-8: the long names overflow their fields, some by half a character.
const std::vector<std::pair<std::string, std::string>> kValues = {
    {"1000", "P0001"},
    {"1001", Repeat("张", 12)},          // 24 bytes: keeps 11 characters
    {"1002", "女性"},                     // 4 bytes in a 4-byte field: keeps one
    {"1005", "a" + Repeat("北京", 100)},  // cut falls inside a character
    {"1006", "1.2.840.113619.2.55.3.604688119"},
    {"1014", Repeat("胸部检查", 600)},
    {"1018", "1.2.3.4.5"},
    {"modality", "CT"},
};

TEST(StudyInfoRecordTest, BytesMatchIndependentlyBuiltRecord)
{
    StudyInfoRecord record;
    // The "modality" key goes through SetModality; every other key is parsed as a link code with
    // stoi.
    for (const auto& [code, utf8] : kValues) {
        if (code == "modality")
            record.SetModality(Gbk(utf8.c_str()));
        else
            ASSERT_TRUE(record.SetField(std::stoi(code), Gbk(utf8.c_str())));
    }

    // The values file and the expected output live in a temporary folder for this test only.
    const test_support::TempFolder folder;
    const std::filesystem::path dir = folder.Path();
    {
        std::ofstream values(dir / "values.tsv");
        for (const auto& [code, utf8] : kValues)
            values << code << '\t' << utf8 << '\n';
    }
    // The script path is built from PROJECT_SOURCE_DIR_FOR_TESTS, which the build defines. The
    // test needs /usr/bin/python3 and fails if the command returns nonzero.
    const std::string script = std::string(PROJECT_SOURCE_DIR_FOR_TESTS) + "/common/study_info/tests/make_expected_record.py";
    const std::string command = "/usr/bin/python3 " + script + " " + (dir / "values.tsv").string() + " " +
                                (dir / "expected.bin").string();
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream expectedFile(dir / "expected.bin", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());

    // A script that writes too few or too many bytes fails here, before the byte comparison.
    ASSERT_EQ(expected.size(), StudyInfoRecord::kSize);
    const auto bytes = record.Bytes();
    // The whole block must match: the truncation of the overflowing fields, the zero fill of every
    // unused byte and the Modality bytes at offset 9251.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(StudyInfoRecordTest, FieldsReadBackAndUnknownCodesAreRefused)
{
    StudyInfoRecord record;
    ASSERT_TRUE(record.SetField(StudyInfoRecord::Name, Gbk("王小明")));
    EXPECT_EQ(platform::GbkToUtf8(record.Field(StudyInfoRecord::Name)).value(), "王小明");
    // A field never set reads back as empty.
    EXPECT_EQ(platform::GbkToUtf8(record.Field(StudyInfoRecord::Sex)).value(), "");

    // Each field keeps its last byte zero even when filled to the brim.
    for (int code = StudyInfoRecord::kFirstCode; code <= StudyInfoRecord::kLastCode; ++code) {
        const auto layout = StudyInfoRecord::Layout(code).value();
        // Writing width + 5 bytes of 'x' overflows every field. For example, the 4-byte sex field
        // keeps "xxx", and its fourth byte stays zero.
        ASSERT_TRUE(record.SetField(code, std::string(layout.width + 5, 'x')));
        EXPECT_EQ(record.Field(code).size(), layout.width - 1) << code;
        EXPECT_EQ(record.Bytes()[layout.offset + layout.width - 1], '\0') << code;
    }

    // The codes just below and just above 1000..1018 are refused by SetField and read back empty
    // from Field.
    EXPECT_FALSE(record.SetField(999, "x"));
    EXPECT_FALSE(record.SetField(1019, "x"));
    EXPECT_EQ(record.Field(1019), "");

    // Clear zeros all 9,280 bytes, including the fields filled above.
    record.Clear();
    for (char byte : record.Bytes())
        ASSERT_EQ(byte, '\0');
}

}  // namespace
