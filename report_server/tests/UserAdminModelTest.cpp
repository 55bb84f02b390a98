/*
 * Tests UserAdminModel without widgets. The model edits a UserTable in memory, matches the .LST
 * lists to each user's department, group and device fields, and writes the whole table to
 * user.config on a successful Modify or Delete. Tests seed the table directly with AddUsers, call
 * Open to build the user lines and lists, then select, edit and store. They check the returned
 * Outcome and the file read back through FileTable. Text is kept as GBK in fixed-size fields, and
 * Field converts it to UTF-8 for comparison.
 */
#include "report_server/database/PasswordVerifier.h"
#include "report_server/UserAdminModel.h"
#include "report_server/database/UserFile.h"

#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using test_support::TempFolder;
using Kind = UserAdminModel::ListKind;
using Outcome = UserAdminModel::Outcome;

// Takes the field's text up to its terminator and converts it from GBK to UTF-8, so results
// compare against UTF-8 literals.
std::string Field(std::span<const char> field)
{
    return platform::GbkToUtf8Replacing(platform::ReadFixedField(field));
}

// The conversion result is dereferenced, so the given text must be representable in GBK.
void WriteGbkList(const std::string& path, const std::string& utf8Lines)
{
    std::ofstream(path, std::ios::binary) << *platform::Utf8ToGbk(utf8Lines);
}

class UserAdminModelTest : public ::testing::Test {
protected:
    // m_folder and m_table are declared before m_model, so both exist when the model is built from
    // them and from UserFile().
    UserAdminModelTest() : m_model(m_table, UserFile(), m_folder.Path()) {}

    std::string UserFile() const { return m_folder.File("user.config"); }

    // Users stored straight into the table, as if read from the file.
    void AddUsers(const std::vector<std::string>& names)
    {
        // Starts at the first empty slot, so repeated calls append. Each user gets the code "C"
        // plus the name and a verifier of "pw-" plus the name: "ab" gets code "Cab" and password
        // "pw-ab".
        size_t slot = 0;
        while (m_table[slot].name[0] != '\0')
            ++slot;
        for (const std::string& name : names) {
            platform::WriteFixedField(m_table[slot].name, name);
            platform::WriteFixedField(m_table[slot].code, "C" + name);
            platform::WriteFixedField(m_table[slot].password, MakePasswordVerifier("pw-" + name));
            ++slot;
        }
    }
    UserTable FileTable()
    {
        // Every save must leave the file at its full kUserFileSize before the table is loaded from
        // it.
        EXPECT_EQ(std::filesystem::file_size(UserFile()), kUserFileSize);
        UserTable table{};
        EXPECT_TRUE(LoadUserFile(UserFile(), table).ok());
        return table;
    }

    TempFolder m_folder;
    UserTable m_table{};
    UserAdminModel m_model;
};

TEST_F(UserAdminModelTest, NewUserIsCreatedStoredAndWrittenToTheFile)
{
    WriteGbkList(m_folder.File("部门.LST"), "-1\r\n放射科\r\n超声科\r\n");
    WriteGbkList(m_folder.File("检查组.LST"), "0\r\nCT\r\nMR\r\n");
    m_model.Open();
    EXPECT_TRUE(m_model.UserLines().empty());
    EXPECT_FALSE(m_model.EditsEnabled());
    EXPECT_EQ(m_model.ListSelection(Kind::Department), 0);
    EXPECT_TRUE(m_model.ListLines(Kind::Device).empty());  // missing file: empty list
    EXPECT_TRUE(m_model.ListProblems().empty());

    m_model.New();
    EXPECT_EQ(m_model.UserLines(), std::vector<std::string>{"new user"});
    EXPECT_EQ(m_model.SelectedUser(), 0);
    EXPECT_TRUE(m_model.EditsEnabled() && m_model.DeleteEnabled());
    EXPECT_FALSE(m_model.ModifyEnabled());
    EXPECT_FALSE(std::filesystem::exists(UserFile())) << "nothing is written before a store";
    m_model.New();  // the placeholder exists: it is only selected again
    EXPECT_EQ(m_model.UserLines().size(), 1u);

    m_model.SetName("王医生");
    EXPECT_TRUE(m_model.ModifyEnabled());
    m_model.SetCode("D01");
    m_model.SetPassword("密码1");
    m_model.SelectListLine(Kind::Department, 1);
    m_model.SelectListLine(Kind::Group, 1);
    ASSERT_EQ(m_model.Modify(), Outcome::Stored) << m_model.WriteStatus().text();
    EXPECT_FALSE(m_model.ModifyEnabled());
    EXPECT_EQ(m_model.UserLines(), std::vector<std::string>{"王医生"});

    UserTable onDisk = FileTable();
    EXPECT_EQ(Field(onDisk[0].name), "王医生");
    EXPECT_EQ(Field(onDisk[0].code), "D01");
    EXPECT_EQ(Field(onDisk[0].department), "超声科");
    EXPECT_EQ(Field(onDisk[0].group), "MR");
    // There is no device list file, so the device field stays empty.
    EXPECT_EQ(Field(onDisk[0].device), "");
    std::string verifier = platform::ReadFixedField(onDisk[0].password);
    // The verifier is checked against the GBK bytes of the password, the form the model stores.
    EXPECT_TRUE(CheckPassword(verifier, *platform::Utf8ToGbk("密码1")));

    // Shown again: the password stays hidden, an empty edit keeps it.
    m_model.SelectUser(0);
    EXPECT_EQ(m_model.Password(), "");
    EXPECT_EQ(m_model.ListSelection(Kind::Department), 1);
    m_model.SetCode("D02");
    ASSERT_EQ(m_model.Modify(), Outcome::Stored);
    EXPECT_EQ(platform::ReadFixedField(FileTable()[0].password), verifier);

    // An empty password only when asked for.
    m_model.SetClearPassword(true);
    ASSERT_EQ(m_model.Modify(), Outcome::Stored);
    EXPECT_EQ(platform::ReadFixedField(FileTable()[0].password), "");
}

TEST_F(UserAdminModelTest, ModifyRefusesWhatItMustAndMatchesNamesWhole)
{
    AddUsers({"ab", "abc"});
    m_model.Open();
    m_model.New();  // line 2, "new user", no password yet
    struct Case {
        const char* what;
        int line;
        std::string name, code, password;
        Outcome outcome;
    };
    const Case cases[] = {
        {"empty name", 1, "", "C1", "", Outcome::Refused},
        {"empty code", 1, "abc", "", "", Outcome::Refused},
        {"placeholder name", 1, "new user", "C1", "", Outcome::Refused},
        {"no selection", -1, "x", "C1", "", Outcome::Refused},
        {"name of another user", 1, "ab", "C1", "", Outcome::NameTaken},
        {"same name in other case", 1, "AB", "C1", "", Outcome::NameTaken},
        {"new user without password", 2, "neu", "C9", "", Outcome::NeedsPassword},
        {"not in the code page", 1, "abc😀", "C1", "", Outcome::BadText},
        {"its own name, though abc begins with it", 0, "ab", "Cab", "", Outcome::Stored},
        {"a prefix of another name", 1, "a", "Ca", "", Outcome::Stored},
        {"new user with password", 2, "neu", "C9", "x", Outcome::Stored},
    };
    for (const Case& c : cases) {
        m_model.SelectUser(c.line);
        m_model.SetName(c.name);
        m_model.SetCode(c.code);
        m_model.SetPassword(c.password);
        EXPECT_EQ(m_model.Modify(), c.outcome) << c.what;
    }
    EXPECT_EQ(m_model.UserLines(), (std::vector<std::string>{"ab", "a", "neu"}));
    UserTable onDisk = FileTable();
    EXPECT_EQ(Field(onDisk[1].name), "a");
    EXPECT_TRUE(CheckPassword(platform::ReadFixedField(onDisk[1].password), "pw-abc"));
}

TEST_F(UserAdminModelTest, DeleteMovesLaterUsersUp)
{
    AddUsers({"u1", "u2", "u3"});
    m_model.Open();
    m_model.SelectUser(0);
    ASSERT_EQ(m_model.Delete(), Outcome::Stored);
    EXPECT_EQ(m_model.UserLines(), (std::vector<std::string>{"u2", "u3"}));
    EXPECT_EQ(m_model.SelectedUser(), 0);
    EXPECT_EQ(m_model.Name(), "u2");
    UserTable onDisk = FileTable();
    EXPECT_EQ(Field(onDisk[0].name), "u2");
    EXPECT_EQ(Field(onDisk[1].code), "Cu3");
    for (size_t i = 2; i < kUserCount; ++i)
        ASSERT_EQ(onDisk[i].name[0], '\0') << i;

    m_model.SelectUser(1);
    // After the last user is deleted, selection becomes -1, Delete is disabled, and a further
    // Delete is refused.
    ASSERT_EQ(m_model.Delete(), Outcome::Stored);  // the last line: the one before is selected
    EXPECT_EQ(m_model.SelectedUser(), 0);
    ASSERT_EQ(m_model.Delete(), Outcome::Stored);
    EXPECT_EQ(m_model.SelectedUser(), -1);
    EXPECT_FALSE(m_model.DeleteEnabled());
    EXPECT_EQ(m_model.Delete(), Outcome::Refused);
    EXPECT_EQ(FileTable()[0].name[0], '\0');
}

TEST_F(UserAdminModelTest, ListLinesAreChosenByWholeTextAndStoredCutOnCharacters)
{
    const std::string longDepartment(24 * 3, ' ');  // placeholder, replaced below
    std::string twentyFour;
    // Each of these characters is 2 bytes in GBK, so 24 of them make 48 bytes.
    for (int i = 0; i < 24; ++i)
        twentyFour += "科";  // 48 GBK bytes: one more than the field holds
    WriteGbkList(m_folder.File("部门.LST"), "0\r\n放射科室\r\n放射科\r\n" + twentyFour + "\r\n");
    AddUsers({"u1", "u2"});
    platform::WriteFixedField(m_table[0].department, *platform::Utf8ToGbk("放射科"));
    platform::WriteFixedField(m_table[1].department, *platform::Utf8ToGbk("外科"));
    m_model.Open();

    m_model.SelectUser(0);
    EXPECT_EQ(m_model.ListSelection(Kind::Department), 1) << "not the line it begins";
    m_model.SelectUser(1);
    EXPECT_EQ(m_model.ListSelection(Kind::Department), -1);

    m_model.SelectListLine(Kind::Department, 2);
    // The 48-byte line is cut to 46 bytes, 23 whole characters, rather than 47, which would split
    // a character; the stored text stays valid GBK.
    ASSERT_EQ(m_model.Modify(), Outcome::Stored);
    std::string stored = platform::ReadFixedField(FileTable()[1].department);
    EXPECT_EQ(stored.size(), 46u) << "23 whole characters, not 47 bytes";
    EXPECT_TRUE(platform::IsValidGbk(stored));
    // Selecting another user and back reloads the stored field before the list selection is
    // checked.
    m_model.SelectUser(0);
    m_model.SelectUser(1);
    EXPECT_EQ(m_model.ListSelection(Kind::Department), 2) << "the cut text still finds its line";
}

TEST_F(UserAdminModelTest, NewStopsAtTheListLimit)
{
    std::vector<std::string> names;
    for (int i = 0; i < 250; ++i)
        names.push_back("u" + std::to_string(i));
    AddUsers(names);
    m_model.Open();
    m_model.SelectUser(3);
    m_model.New();  // the 251st: added, not selected
    EXPECT_EQ(m_model.UserLines().size(), 251u);
    EXPECT_EQ(m_model.UserLines().back(), "new user");
    EXPECT_EQ(Field(m_table[250].name), "new user");
    EXPECT_EQ(m_model.SelectedUser(), 3);
    m_model.New();  // no 252nd
    EXPECT_EQ(m_model.UserLines().size(), 251u);
    EXPECT_EQ(m_table[251].name[0], '\0');
}

TEST_F(UserAdminModelTest, FailedWriteIsReportedAndTheOldFileKept)
{
    AddUsers({"u1"});
    ASSERT_TRUE(SaveUserFile(UserFile(), m_table).ok());
    std::filesystem::path blocked = m_folder.File("blocked");
    std::filesystem::create_directory(blocked);
    // A folder at the model's file path makes its save fail.
    std::filesystem::create_directory(blocked / "user.config");  // a folder where the file goes
    UserAdminModel model(m_table, blocked / "user.config", m_folder.Path());
    model.Open();
    model.SelectUser(0);
    model.SetCode("X");
    EXPECT_EQ(model.Modify(), Outcome::WriteFailed);
    EXPECT_FALSE(model.WriteStatus().ok());
    EXPECT_EQ(Field(m_table[0].code), "X") << "the table keeps the change";
    // FileTable reads the file saved at the fixture's path at the start, which still holds the
    // original code.
    EXPECT_EQ(Field(FileTable()[0].code), "Cu1");
}

}  // namespace
