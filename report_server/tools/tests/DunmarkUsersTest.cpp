// The DunmarkUsers program run as the demo preparation runs it: the password on
// standard input or in a named environment variable, the user file read back
// through the server's own loader and password check.
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"
#include "report_server/sessions/testing/LinkTestProcess.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

using test_support::TempFolder;

// A run that fails to start or to finish in time returns this default, exit code -1 with no
// output, so it can never pass for the tool's success code 0.
struct Outcome {
    int exitCode = -1;
    QString output;
};

// DunmarkUsers with args, input on its standard input (none when nullopt: stdin closed
// at once), and extra environment variables.
Outcome RunTool(const QStringList& args, const std::optional<QByteArray>& input,
                const QStringList& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("PROJECT_BINARY_DIR") + "/bin/DunmarkUsers", args);
    // Gives the tool 10 s to start; if it does not, the default Outcome is returned and the
    // caller's exit-code check fails.
    if (!process.waitForStarted(10000))
        return {};
    if (input)
        process.write(*input);
    // The write channel is always closed, so the tool reads end of file after the input; with
    // nullopt it sees end of file at once, which the "no password line at all" case depends on.
    process.closeWriteChannel();
    // After 30 s the process is killed and reaped so it cannot outlive the test, and the run
    // reports -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Standard output and standard error are joined, so checks like contains("replaced") or
    // contains("full") hold whichever stream the tool writes to.
    return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
}

// Reads the file back through the server's loader; EXPECT rather than ASSERT lets the test go on,
// and a failed load yields an all-zero table.
UserTable Load(const std::string& file)
{
    UserTable table{};
    EXPECT_TRUE(LoadUserFile(file, table).ok());
    return table;
}

// The whole file as raw bytes, for byte-for-byte comparisons; a missing file gives an empty
// string.
std::string Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Decodes a fixed GBK field to UTF-8; an undecodable field becomes "<bad gbk>", so a comparison
// fails with readable text.
std::string Utf8(std::span<const char> field) { return platform::ReadFixedFieldAsUtf8(field).value_or("<bad gbk>"); }

TEST(DunmarkUsersTest, AddsThenReplacesByNameKeepingTheOthers)
{
    TempFolder folder;
    std::string file = folder.File("user.config");

    // The first user goes in with name, code, department, group and a sixth argument; the password
    // comes from the first line of standard input.
    Outcome first = RunTool({QString::fromStdString(file), "张医生", "zhang", "放射科", "CT", "CT-1"}, "第一口令\n");
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    // With --password-env and standard input closed, the only password source is the USER_PW
    // variable.
    Outcome second = RunTool({"--password-env", "USER_PW", QString::fromStdString(file), "lee", "L01"}, std::nullopt,
                             {"USER_PW=lee-pw"});
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    // The file stays at the fixed size kUserFileSize however many users it holds.
    EXPECT_EQ(std::filesystem::file_size(file), kUserFileSize);
    UserTable before = Load(file);

    // Same name as the first user, so that record is replaced; the "\r\n" ending checks that a CR
    // before the LF is stripped as well.
    Outcome replace = RunTool({QString::fromStdString(file), "张医生", "zhang2", "超声科"}, "新口令\r\n");
    ASSERT_EQ(replace.exitCode, 0) << replace.output.toStdString();
    EXPECT_TRUE(replace.output.contains("replaced"));

    UserTable users = Load(file);
    EXPECT_EQ(Utf8(users[0].name), "张医生");
    EXPECT_EQ(Utf8(users[0].code), "zhang2");
    EXPECT_EQ(Utf8(users[0].department), "超声科");
    // The first run gave a group; this run gives none, and the field is cleared rather than kept.
    EXPECT_EQ(Utf8(users[0].group), "") << "fields not given are emptied";
    std::string field = platform::ReadFixedField(users[0].password);
    EXPECT_TRUE(IsPasswordVerifier(field));
    EXPECT_TRUE(CheckPassword(field, *platform::Utf8ToGbk("新口令"))) << "the line end is not part of it";
    EXPECT_FALSE(CheckPassword(field, *platform::Utf8ToGbk("第一口令")));
    // The second user's record must match the earlier load byte for byte, password verifier
    // included.
    EXPECT_EQ(0, std::memcmp(&users[1], &before[1], sizeof(UserRecord))) << "the other user is untouched";
    EXPECT_TRUE(CheckPassword(platform::ReadFixedField(users[1].password), "lee-pw"));
    // Users fill slots in order (zhang 0, lee 1), so slot 2 must still be empty.
    EXPECT_EQ(users[2].name[0], '\0');
}

TEST(DunmarkUsersTest, RefusedRequestsLeaveTheFileAsItWas)
{
    TempFolder folder;
    std::string file = folder.File("user.config");
    // A baseline file holding user "demo"; every refused case below must leave exactly these
    // bytes.
    ASSERT_EQ(RunTool({QString::fromStdString(file), "demo", "demo"}, "pw\n").exitCode, 0);
    const std::string original = Bytes(file);

    struct Case {
        const char* what;
        QStringList args;  // after the file name
        std::optional<QByteArray> input;
        int exitCode;
    };
    // Exit code 1 marks refused content and 2 a usage error. The first name has 13 characters, 2
    // GBK bytes each, so 26 bytes, over 23; the department is 48 bytes, over 47.
    const std::vector<Case> cases = {
        {"name over 23 GBK bytes", {"这是一个很长很长的用户名字", "c"}, "pw\n", 1},
        {"name that is the dialog's placeholder", {"new user", "c"}, "pw\n", 1},
        {"empty code", {"demo", ""}, "pw\n", 1},
        {"department over 47 bytes", {"demo", "c", QString(48, 'd')}, "pw\n", 1},
        {"text without a GBK form", {"demo", "c😀"}, "pw\n", 1},
        {"no password line at all", {"demo", "c"}, std::nullopt, 1},
        {"too few arguments", {"demo"}, "pw\n", 2},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunTool(QStringList{QString::fromStdString(file)} + c.args, c.input);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what << ": " << outcome.output.toStdString();
        EXPECT_EQ(Bytes(file), original) << c.what;
    }
    // Standard input does hold "pw\n", so this run fails only because the named variable is
    // missing.
    Outcome unset = RunTool({"--password-env", "NO_SUCH_VARIABLE_HERE", QString::fromStdString(file), "demo", "c"},
                            "pw\n");
    EXPECT_EQ(unset.exitCode, 1) << "a named variable that is not set is not read from stdin instead";
    EXPECT_EQ(Bytes(file), original);
}

TEST(DunmarkUsersTest, FullTableTakesNoNewUserButReplacesOne)
{
    TempFolder folder;
    std::string file = folder.File("user.config");
    UserTable table{};
    // Every slot gets a name "u0", "u1", …, so no slot is left for a new user.
    for (std::size_t i = 0; i < kUserCount; ++i)
        platform::WriteFixedField(table[i].name, "u" + std::to_string(i));
    // Written with the library's saver directly, not through the tool.
    ASSERT_TRUE(SaveUserFile(file, table).ok());

    Outcome full = RunTool({QString::fromStdString(file), "newcomer", "n"}, "pw\n");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.output.contains("full")) << full.output.toStdString();

    // "u255" is the name the loop wrote into slot 255; replacing an existing user must still work
    // when no slot is free.
    Outcome last = RunTool({QString::fromStdString(file), "u255", "code255"}, "pw\n");
    ASSERT_EQ(last.exitCode, 0) << last.output.toStdString();
    UserTable users = Load(file);
    EXPECT_EQ(Utf8(users[255].code), "code255");
    EXPECT_TRUE(CheckPassword(platform::ReadFixedField(users[255].password), "pw"));
}

TEST(DunmarkUsersTest, UserFileIsPrivateWhateverTheUmask)
{
    // The file holds the users' password verifiers: only its owner reads it,
    // made new or replacing a file that others could read.
    const mode_t kUmasks[] = {022, 077, 002, 0};
    for (const mode_t umask : kUmasks) {
        SCOPED_TRACE(umask);
        TempFolder folder;
        const std::string file = folder.File("user.config");
        const std::string older = folder.File("older.config");
        // The existing file starts with group and others able to read it (0644), so the test shows
        // a replace narrows the mode as well.
        std::ofstream(older, std::ios::binary) << std::string(kUserFileSize, '\0');
        ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
        // The child process inherits this umask. It is restored before any ASSERT, so a failing
        // run cannot leave the test process with a changed umask.
        const mode_t previous = ::umask(umask);
        const Outcome made = RunTool({QString::fromStdString(file), "alice", "001"}, "pw\n");
        const Outcome replaced = RunTool({QString::fromStdString(older), "alice", "001"}, "pw\n");
        ::umask(previous);
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        ASSERT_EQ(replaced.exitCode, 0) << replaced.output.toStdString();
        for (const std::string& written : {file, older}) {
            struct stat info {};
            ASSERT_EQ(::stat(written.c_str(), &info), 0);
            // Masking with 07777 also checks the setuid, setgid and sticky bits; the mode must be
            // exactly 0600.
            EXPECT_EQ(info.st_mode & 07777, 0600u) << written;
        }
    }
}

}  // namespace
