/*
 * Exercises the user file store and its password verifiers, checking the saved bytes with outside
 * tools. Hex and IconvFromGbk call xxd and iconv, so the layout checks read the file as other
 * programs would rather than through this code's own readers. A saved file is 256 records of 144
 * bytes, 36864 in all. Each record puts the name at 0 (24 bytes), code at 24, password at 48,
 * department at 72 (48 bytes), group at 120 and device at 132 (12 bytes each).
 */
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"

#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using test_support::RunProgram;
using test_support::TempFolder;

// xxd's plain hex of part of a file.
std::string Hex(const std::string& file, size_t offset, size_t length)
{
    auto result = RunProgram({"xxd", "-p", "-c", "1000", "-s", std::to_string(offset), "-l",
                              std::to_string(length), file});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Even with -c 1000, xxd splits long dumps into lines, so the newlines are removed to give one
    // unbroken string of two hex digits per byte.
    std::erase(result.out, '\n');
    return result.out;
}

std::string IconvFromGbk(const TempFolder& folder, const std::string& bytes)
{
    std::string file = folder.File("field.bin");
    // The temporary ofstream is flushed and closed at the end of this statement, so iconv reads
    // the whole field.
    std::ofstream(file, std::ios::binary) << bytes;
    auto result = RunProgram({"iconv", "-f", "GBK", "-t", "UTF-8", file});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

TEST(PasswordVerifierTest, FitsTheFieldAndChecksOnlyTheRightPassword)
{
    std::string first = MakePasswordVerifier("s3cret");
    std::string second = MakePasswordVerifier("s3cret");
    // At 22 bytes the verifier leaves a zero after it inside the stored password field, which the
    // layout test checks.
    EXPECT_EQ(first.size(), 22u);
    EXPECT_NE(first, second) << "each verifier has its own salt";
    EXPECT_TRUE(IsPasswordVerifier(first));
    EXPECT_EQ(first.find("s3cret"), std::string::npos);

    EXPECT_TRUE(CheckPassword(first, "s3cret"));
    EXPECT_TRUE(CheckPassword(second, "s3cret"));
    for (const char* wrong : {"", "s3cre", "s3cret ", "S3CRET", "$1", "first"})
        EXPECT_FALSE(CheckPassword(first, wrong)) << wrong;

    // GBK passwords are taken as their bytes.
    std::string gbk = "\xC3\xDC\xC2\xEB";  // 密码
    EXPECT_TRUE(CheckPassword(MakePasswordVerifier(gbk), gbk));

    // Plain text from older files compares as text; an empty field is an empty password.
    EXPECT_FALSE(IsPasswordVerifier("s3cret"));
    // A field not marked as a verifier is compared byte for byte with the given password.
    EXPECT_TRUE(CheckPassword("s3cret", "s3cret"));
    EXPECT_FALSE(CheckPassword("s3cret", "s3cre"));
    EXPECT_TRUE(CheckPassword("", ""));
    // An empty password makes an empty field rather than a verifier, which keeps CheckPassword("",
    // "") true.
    EXPECT_EQ(MakePasswordVerifier(""), "");
}

TEST(UserFileTest, LayoutIsWhatOutsideToolsRead)
{
    TempFolder folder;
    std::string path = folder.File("user.config");
    UserTable table{};
    UserRecord& second = table[1];
    platform::WriteFixedField(second.name, "\xD5\xC5\xC8\xFD");  // 张三
    platform::WriteFixedField(second.code, "D017");
    platform::WriteFixedField(second.password, MakePasswordVerifier("pw"));
    platform::WriteFixedField(second.department, "\xB7\xC5\xC9\xE4\xBF\xC6");  // 放射科
    platform::WriteFixedField(second.group, "CT");
    platform::WriteFixedField(second.device, "CT-1");
    ASSERT_TRUE(SaveUserFile(path, table).ok());

    EXPECT_EQ(std::filesystem::file_size(path), 36864u);
    // 288 hex zeros are 144 bytes, because the value-initialised table leaves record 0 all zero.
    EXPECT_EQ(Hex(path, 0, 144), std::string(288, '0'));                // record 0 empty
    EXPECT_EQ(Hex(path, 144, 24), "d5c5c8fd" + std::string(40, '0'));  // name, zero-filled
    EXPECT_EQ(Hex(path, 144 + 24, 5), "4430313700");                    // code "D017" + NUL
    EXPECT_EQ(Hex(path, 144 + 48, 2), "2431");                          // "$1": a verifier
    EXPECT_EQ(Hex(path, 144 + 48 + 22, 2), "0000");
    EXPECT_EQ(Hex(path, 144 + 120, 24), "4354" + std::string(20, '0') + "43542d31" +
                                            std::string(16, '0'));  // group, device
    std::string rest = Hex(path, 288, 36864 - 288);
    // The length check makes sure xxd returned the whole tail, so the all-zero check below cannot
    // pass on short output.
    EXPECT_EQ(rest.size(), 2u * (36864 - 288));
    EXPECT_EQ(rest.find_first_not_of('0'), std::string::npos) << "records 2 to 255 are empty";

    std::ifstream in(path, std::ios::binary);
    std::string bytes(36864, '\0');
    in.read(bytes.data(), 36864);
    // Offsets 144 and 216 are the name and department of record 1. ReadFixedField drops the zero
    // fill, so only the GBK bytes reach iconv.
    EXPECT_EQ(IconvFromGbk(folder, platform::ReadFixedField(std::span(bytes.data() + 144, 24))),
              "张三");
    EXPECT_EQ(IconvFromGbk(folder, platform::ReadFixedField(std::span(bytes.data() + 216, 48))),
              "放射科");

    UserTable loaded{};
    ASSERT_TRUE(LoadUserFile(path, loaded).ok());
    // A byte-for-byte match of the whole table shows that saving and loading give back exactly
    // what was written.
    EXPECT_EQ(std::memcmp(loaded.data(), table.data(), kUserFileSize), 0);
}

TEST(UserFileTest, PlainPasswordsAreConvertedOnLoad)
{
    TempFolder folder;
    std::string path = folder.File("user.config");
    // An older file: two records with passwords in clear, one without, and a file
    // cut short (only what it holds is read).
    std::string bytes(144 * 3, '\0');
    std::memcpy(&bytes[0], "alice", 5);
    std::memcpy(&bytes[48], "opensesame", 10);
    std::memcpy(&bytes[144], "bob", 3);
    std::memcpy(&bytes[144 + 48], "\xC3\xDC\xC2\xEB", 4);
    std::memcpy(&bytes[288], "carol", 5);
    std::ofstream(path, std::ios::binary) << bytes;

    UserTable table{};
    // Starting at -1 shows whether LoadUserFile writes the count at all.
    int converted = -1;
    ASSERT_TRUE(LoadUserFile(path, table, &converted).ok());
    // Only alice and bob had passwords in clear. Carol's empty field is left empty and is not
    // counted.
    EXPECT_EQ(converted, 2);
    std::string alice = platform::ReadFixedField(table[0].password);
    EXPECT_TRUE(IsPasswordVerifier(alice));
    EXPECT_TRUE(CheckPassword(alice, "opensesame"));
    EXPECT_TRUE(CheckPassword(platform::ReadFixedField(table[1].password), "\xC3\xDC\xC2\xEB"));
    EXPECT_EQ(platform::ReadFixedField(table[2].password), "");
    // Record 3 lies past the 432 bytes written, so it keeps its zeroed value.
    EXPECT_EQ(table[3].name[0], '\0');

    // Written back, the clear text is gone from the file and loading converts nothing.
    ASSERT_TRUE(SaveUserFile(path, table).ok());
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(saved.size(), 36864u);
    EXPECT_EQ(saved.find("opensesame"), std::string::npos);
    ASSERT_TRUE(LoadUserFile(path, table, &converted).ok());
    // Every stored password is now a verifier or empty, so nothing is converted.
    EXPECT_EQ(converted, 0);

    // A missing file is an empty table.
    ASSERT_TRUE(LoadUserFile(folder.File("none.config"), table, &converted).ok());
    // The table still held alice from the loads above, so an empty name shows that a missing file
    // clears the table rather than leaving it as it was.
    EXPECT_EQ(table[0].name[0], '\0');
}

}  // namespace
