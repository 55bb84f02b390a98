// The demo road end to end: scripts/prepare-demo fills a fresh folder, the real
// Dunmark program serves it, and a raw-socket client that knows only the wire
// format logs in as the demo user and asks for the day's work list. The sqlite3
// command line and dcmdump check what the preparation left in the folder.
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/ListFile.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"
#include "report_server/sessions/testing/LinkTestProcess.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QDate>
#include <QJsonArray>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using test_support::CliResult;
using test_support::RunProgram;
using test_support::RunSqlite;
using test_support::TempFolder;
using session_test::Codes;
using session_test::Step;
using session_test::TextOf;

// PROJECT_BINARY_DIR and PROJECT_SOURCE_DIR must be set for the test. The binary directory locates
// bin/Dunmark and goes to the script as BUILD_DIR. The source directory locates
// scripts/prepare-demo.
std::string BinaryDir() { return std::getenv("PROJECT_BINARY_DIR"); }
std::string SourceDir() { return std::getenv("PROJECT_SOURCE_DIR"); }

// A password made for this run only, with a double-byte part so it travels as GBK.
std::string MakeTestPassword()
{
    // A fresh random_device draw each run means a password left by an earlier run cannot pass the
    // login cases.
    std::random_device random;
    // The Chinese prefix makes the password carry multibyte text. Twelve lowercase letters follow,
    // each from random() % 26 added to 'a', giving for example 口令 followed by "qwhzkdlmeotb".
    std::string password = "口令";
    for (int i = 0; i < 12; ++i)
        password += static_cast<char>('a' + random() % 26);
    return password;
}

// scripts/prepare-demo on folder, with DEMO_PASSWORD set to password or, when
// password is empty, removed from its environment.
CliResult PrepareDemo(const std::string& folder, const std::string& password)
{
    // The script runs under env so its environment can be edited per call. For example, password
    // "x" gives: env DEMO_PASSWORD=x BUILD_DIR=<bin> <src>/scripts/prepare-demo <folder>.
    std::vector<std::string> argv = {"env"};
    // "-u" removes any DEMO_PASSWORD the test process inherited, so an empty argument really means
    // the script runs without one and makes its own.
    if (password.empty())
        argv.insert(argv.end(), {"-u", "DEMO_PASSWORD"});
    else
        argv.push_back("DEMO_PASSWORD=" + password);
    argv.push_back("BUILD_DIR=" + BinaryDir());
    argv.insert(argv.end(), {SourceDir() + "/scripts/prepare-demo", folder});
    return RunProgram(argv);
}

// The Dunmark program serving a program folder on port; stopped (SIGTERM, then
// reaped) when destroyed.
std::unique_ptr<test_support::SpawnedProgram> StartServer(const std::string& folder, int port)
{
    // The program folder and the settings root both point into the prepared folder, and the port
    // travels in DUNMARK_PORT. The offscreen platform lets the Qt program start without a display.
    return std::make_unique<test_support::SpawnedProgram>(
        BinaryDir() + "/bin/Dunmark",
        std::vector<std::string>{"PROGRAM_FOLDER=" + folder, "SETTINGS_ROOT=" + folder + "/settings",
                                 "DUNMARK_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"});
}

// The demo folder is prepared and served once for the suite.
class DemoRoadTest : public ::testing::Test {
protected:
    // Runs once before the suite. A failing preparation is not asserted here but kept in
    // s_prepared, and the server is then never started, leaving s_server null and s_listening
    // false. SetUp turns either state into a failure of each test, with the script's output
    // attached.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<TempFolder>();
        s_password = MakeTestPassword();
        s_prepared = PrepareDemo(s_folder->Path(), s_password);
        if (s_prepared.exitCode != 0)
            return;
        // The port is picked just before the server starts, and the same value is later used by
        // every plan of the suite.
        s_port = session_test::FreeLoopbackPort();
        s_server = StartServer(s_folder->Path(), s_port);
        // Waits up to 20 seconds for the port to accept connections, so no test talks to a server
        // that is still starting.
        s_listening = s_server->WaitUntilListening(s_port, std::chrono::seconds(20));
    }
    static void TearDownTestSuite()
    {
        // The server is stopped before its folder is removed, so the program never runs on a
        // deleted folder.
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override
    {
        // Checked in every test because SetUpTestSuite cannot fail tests itself.
        ASSERT_EQ(s_prepared.exitCode, 0) << s_prepared.out << s_prepared.err;
        ASSERT_TRUE(s_listening) << "Dunmark serves the demo folder on port " << s_port;
    }

    // Runs the statements through the sqlite3 command line on server.mdb and returns its standard
    // output unparsed: one line per row, columns separated by '|'. A non-zero exit is a non-fatal
    // failure, and the output is still returned.
    static std::string Sql(const std::string& sql)
    {
        CliResult result = RunSqlite(s_folder->File("server.mdb"), sql);
        EXPECT_EQ(result.exitCode, 0) << sql << ": " << result.err;
        return result.out;
    }
    // Runs a plan of the raw-socket client; the messages received, per connection.
    static QJsonObject Plan(const QJsonArray& plan) { return session_test::RunPlan(s_port, plan); }

    // Static inline members let the one prepared folder, server, password and port be shared by
    // every test of the suite.
    static inline std::unique_ptr<TempFolder> s_folder;
    static inline std::unique_ptr<test_support::SpawnedProgram> s_server;
    static inline std::string s_password;
    static inline CliResult s_prepared;
    static inline int s_port = 0;
    static inline bool s_listening = false;
};

TEST_F(DemoRoadTest, DemoUserLogsInOnlyWithItsPassword)
{
    struct Case {
        const char* what;
        std::string password;
        std::vector<int> codes;
    };
    // An accepted login yields codes 2702 to 2706 and then 2749; a refused one only 2702 and 2749.
    // Because 2749 ends both, it is the message each connection waits for.
    const std::vector<int> accepted = {2702, 2703, 2704, 2705, 2706, 2749};
    const std::vector<int> refused = {2702, 2749};
    // The three cases differ only in the password sent. The empty case checks that the demo user
    // is not opened without one.
    const std::vector<Case> cases = {
        {"the demo password", s_password, accepted},
        {"a wrong password", s_password + "x", refused},
        {"an empty password", "", refused},
    };
    QJsonArray plan;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Connections are named c0, c1, c2, and the returned logs are keyed by the same names.
        QString name = QString("c%1").arg(i);
        plan.append(Step({"connect", name, name + "::localhost"}));
        plan.append(Step({"text", name, 2700, "demo"}));
        plan.append(Step({"text", name, 2701, QString::fromStdString(cases[i].password)}));
        // "until" holds each connection open until 2749 arrives, so every log is complete when
        // Plan returns.
        plan.append(Step({"until", name, 2749}));
    }
    QJsonObject logs = Plan(plan);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QJsonValue log = logs[QString("c%1").arg(i)];
        // The whole ordered code list is compared, so a missing, extra or reordered message fails
        // the case.
        EXPECT_EQ(Codes(log), cases[i].codes) << cases[i].what;
    }
    // Only c0, the accepted case, receives 2703 to 2706. Their texts must be what the preparation
    // seeded for the demo user.
    EXPECT_EQ(TextOf(logs["c0"], 2703), "demo");
    EXPECT_EQ(TextOf(logs["c0"], 2704), "放射科");
    EXPECT_EQ(TextOf(logs["c0"], 2706), "CT");
}

TEST_F(DemoRoadTest, DayWorkListHoldsTheSeededRequestsOfToday)
{
    // Formatted as yyyy/MM/dd, for example 2026/03/14. The expected rows use the same string, so
    // the seeded requests must be dated the day the suite runs.
    QString today = QDate::currentDate().toString("yyyy/MM/dd");
    struct Case {
        const char* examClass;
        std::vector<std::vector<QString>> rows;  // exam_no, name, date; in the server's order
    };
    // The CT request of last week has its report: it is no longer work to do.
    const std::vector<Case> cases = {
        {"CT", {{"900000001_15", "张伟", today}, {"900000003_05", "李娜", today}, {"900000005_50", "李娜", today}}},
        {"MR", {{"900000002_40", "王芳", today}}},
    };
    QJsonArray plan;
    for (const Case& c : cases) {
        plan.append(Step({"connect", c.examClass, QString(c.examClass) + "::localhost"}));
        // For each class, the plan sends codes 2500 to 2503 and then 2549, in that order. The
        // class goes under 2501 and today's date under 2503.
        for (auto [code, text] : std::initializer_list<std::pair<int, QString>>{
                 {2500, ""}, {2501, c.examClass}, {2502, "1"}, {2503, today}, {2549, ""}})
            plan.append(Step({"text", c.examClass, code, text}));
        plan.append(Step({"until", c.examClass, 2549}));
    }
    QJsonObject logs = Plan(plan);
    for (const Case& c : cases) {
        std::vector<std::vector<QString>> rows;
        // Each received message is an array: element 0 is its code and element 2 its text.
        for (const QJsonValue& m : logs[c.examClass].toArray()) {
            int code = m.toArray()[0].toInt();
            QString text = m.toArray()[2].toString();
            // A 2548 text starts a new row, and the 2547 and 2546 texts that follow are appended
            // to it in arrival order. Texts that arrive before any 2548 are dropped by the
            // rows.empty() check.
            if (code == 2548)
                rows.push_back({text});
            else if ((code == 2547 || code == 2546) && !rows.empty())
                rows.back().push_back(text);
        }
        // Sorting makes the comparison independent of the order in which rows arrive. The expected
        // lists are written already ascending by exam number.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.examClass;
    }
}

TEST_F(DemoRoadTest, ImageStoreMatchesTheStudyIndex)
{
    // Every indexed instance is a file image/<ssid>/<instance UID> of the study's patient.
    std::string rows = Sql("SELECT i.InstanceUID, k.ssid, s.PatientID, m.ct_id, i.ImageSize FROM image AS i "
                           "JOIN series AS r ON r.SerInsUID = i.SerInsUID JOIN study AS s ON s.StudyUID = r.StudyUID "
                           "JOIN studykey AS k ON k.StudyUID = s.StudyUID "
                           "JOIN master_index AS m ON m.STUDYUID = s.StudyUID ORDER BY i.InstanceUID;");
    // Each line holds five '|'-separated fields: instance UID, ssid, patient ID, ct_id and the
    // stored image size.
    std::istringstream lines(rows);
    std::string line;
    std::set<std::string> patients;
    int instances = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');)
            f.push_back(field);
        // Exactly five fields are required, so a value containing '|' fails here instead of
        // shifting the later fields.
        ASSERT_EQ(f.size(), 5u) << line;
        fs::path file = fs::path(s_folder->Path()) / "image" / f[1] / f[0];
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // The stored ImageSize text must equal the file's byte count written as a decimal.
        EXPECT_EQ(std::to_string(fs::file_size(file)), f[4]) << file;
        // With -q and +P, dcmdump prints only the DICOM tags Patient ID (0010,0020), SOP Instance
        // UID (0008,0018) and Accession Number (0008,0050). Each printed value appears in
        // brackets, hence the "[...]" searches.
        CliResult dump = RunProgram({"dcmdump", "-q", "+P", "0010,0020", "+P", "0008,0018", "+P", "0008,0050",
                                     file.string()});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        EXPECT_NE(dump.out.find("[" + f[2] + "]"), std::string::npos) << dump.out;
        EXPECT_NE(dump.out.find("[" + f[0] + "]"), std::string::npos) << dump.out;
        // The request's ct_id must appear among the printed values.
        EXPECT_NE(dump.out.find("[" + f[3] + "]"), std::string::npos) << dump.out;
        patients.insert(f[2]);
        ++instances;
    }
    // Four indexed instances spread over three patients: one patient has two instances.
    EXPECT_EQ(instances, 4);
    EXPECT_EQ(patients.size(), 3u) << "a study for each demo patient";
}

TEST_F(DemoRoadTest, PreparingAgainKeepsOneOfEachAndTheLogin)
{
    // Five statements, each printing one line. group_concat joins the studykey ssids with commas.
    const char* counts = "SELECT count(*) FROM patient_index; SELECT count(*) FROM master_index;"
                         "SELECT count(*) FROM report_index; SELECT group_concat(ssid) FROM studykey;"
                         "SELECT count(*) FROM image;";
    std::string before = Sql(counts);
    CliResult again = PrepareDemo(s_folder->Path(), s_password);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    // A second preparation with the same password must leave every count and the ssid list
    // unchanged.
    EXPECT_EQ(Sql(counts), before);
    // Three patients, five requests, one report, ssids 1 to 3 and four images.
    EXPECT_EQ(before, "3\n5\n1\n1,2,3\n4\n");
    EXPECT_FALSE(fs::exists(s_folder->File("demo-password.txt"))) << "the given password is not written down";

    // The login still gives the accepted sequence, so the second run kept a verifier the given
    // password opens.
    QJsonObject logs = Plan({Step({"connect", "ws", "ws::localhost"}), Step({"text", "ws", 2700, "demo"}),
                             Step({"text", "ws", 2701, QString::fromStdString(s_password)}),
                             Step({"until", "ws", 2749})});
    EXPECT_EQ(Codes(logs["ws"]), (std::vector<int>{2702, 2703, 2704, 2705, 2706, 2749}));
}

// Without DEMO_PASSWORD a password is made once, shown once, kept private and reused.
TEST(DemoPreparationTest, MadePasswordIsKeptPrivateAndOpensTheUserFile)
{
    // Uses its own folder, not the suite's, because it prepares without DEMO_PASSWORD and runs the
    // script twice.
    TempFolder folder;
    CliResult first = PrepareDemo(folder.Path(), "");
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    std::ifstream in(folder.File("demo-password.txt"));
    std::string password;
    ASSERT_TRUE(std::getline(in, password));
    // Checks the first line of demo-password.txt, measured in bytes.
    EXPECT_GE(password.size(), 12u);
    EXPECT_NE(first.out.find(password), std::string::npos) << "the made password is shown";
    struct stat info {};
    ASSERT_EQ(stat(folder.File("demo-password.txt").c_str(), &info), 0);
    // Only the owner's read and write bits may be set among the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The second run finds the password already made; its output must not repeat the password.
    CliResult second = PrepareDemo(folder.Path(), "");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find(password), std::string::npos) << "shown only once";

    // Value-initialised so untouched slots read as empty names; the next lines inspect slots 0 and
    // 1.
    UserTable users{};
    ASSERT_TRUE(LoadUserFile(folder.File("user.config"), users).ok());
    EXPECT_EQ(platform::ReadFixedField(users[0].name), "demo");
    EXPECT_EQ(users[1].name[0], '\0') << "one user";
    std::string field = platform::ReadFixedField(users[0].password);
    // The stored field must be a verifier, not the password. CheckPassword accepts the made
    // password and rejects it with "x" appended.
    EXPECT_TRUE(IsPasswordVerifier(field)) << "no password in clear";
    EXPECT_TRUE(CheckPassword(field, password));
    EXPECT_FALSE(CheckPassword(field, password + "x"));

    // The user administration finds the demo user's department, group and device in its lists.
    struct ListCase {
        const char* file;
        std::span<const char> field;
    };
    for (const ListCase& c : {ListCase{"部门.LST", users[0].department}, ListCase{"检查组.LST", users[0].group},
                              ListCase{"设备.LST", users[0].device}}) {
        ListFileContent list;
        ASSERT_TRUE(LoadListFile(folder.File(c.file), list).ok()) << c.file;
        // The fixed field is decoded from GBK to UTF-8. A field that fails to decode is reported
        // as "<bad gbk>" in the failure message.
        std::string value = platform::ReadFixedFieldAsUtf8(c.field).value_or("<bad gbk>");
        // The list files are looked up by their Chinese names, and the user's value must be one of
        // the lines of each.
        EXPECT_NE(std::find(list.lines.begin(), list.lines.end(), value), list.lines.end()) << c.file << ": " << value;
    }
}

}  // namespace
