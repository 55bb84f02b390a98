// The dispatch, login and handlers of the client sessions against a real report
// database, with the link replaced by a recorder of the replies.

#include "report_server/sessions/CSessionServer.h"
#include "report_server/sessions/StudySearch.h"
#include "report_server/sessions/testing/SessionTestSupport.h"

#include "platform/loop/PumpingWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using session_test::RecordingLink;
using session_test::TestDatabase;
using Codes = std::vector<std::int32_t>;
using namespace std::chrono_literals;

class SessionServerTest : public ::testing::Test {
protected:
    // A hello of title on connection (a new connection of its own when 0); later
    // commands of that title come on it.
    void Hello(const std::string& title, std::int32_t connection = 0)
    {
        if (connection == 0)
            connection = ++m_lastConnection;
        link.connections.erase(std::remove_if(link.connections.begin(), link.connections.end(),
                                              [&](const auto& c) { return c.first == title; }),
                               link.connections.end());
        link.connections.insert(link.connections.begin(), {title, connection});
        link.current = connection;
        server.OnPutCommandStatus(QString::fromStdString(title), 0);
    }
    // Sends commands as {code, text} pairs on the connection of title (an unknown
    // one when title said no hello); returns the replies they caused.
    std::vector<session_test::Reply> Run(const std::string& title,
                                         std::initializer_list<std::pair<std::int32_t, const char*>> commands)
    {
        link.replies.clear();
        link.current = ConnectionOf(title);
        for (const auto& [code, text] : commands)
            server.OnGetCommandMessage(QString::fromStdString(title), code, QString::fromUtf8(text));
        return link.replies;
    }
    void LogIn(const std::string& title)
    {
        Run(title, {{2700, "lee"}, {2701, "pw"}});
        ASSERT_EQ(link.TextOf(2706), "US");
    }
    std::int32_t ConnectionOf(const std::string& title) const
    {
        for (const auto& [t, handle] : link.connections)
            if (t == title)
                return handle;
        return 9999;
    }

    TestDatabase data;
    UserTable users = session_test::MakeUsers();
    RecordingLink link;
    CSessionServer server{data.db, users, link};

private:
    std::int32_t m_lastConnection = 0;
};

TEST_F(SessionServerTest, LoginAnswersTheUsersIdentityOnlyForTheRightPassword)
{
    struct Case {
        const char* user;
        const char* password;
        Codes codes;
    };
    const Codes success{2702, 2703, 2704, 2705, 2706, 2749};
    const Codes failure{2702, 2749};
    const Case cases[] = {
        {"张医生", "secret", success},
        {"张医生", "wrong", failure},
        {"张医生", "", failure},
        {"nobody", "secret", failure},
        {"", "secret", failure},
        {"LEE", "pw", failure},  // names match byte for byte
        {"lee", "pw", success},
        // An empty stored password accepts only an empty typed one.
        {"open", "anything", failure},
        {"open", "", success},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string title = "ws" + std::to_string(n++);
        Hello(title);
        Run(title, {{2700, c.user}, {2701, c.password}});
        EXPECT_EQ(link.Codes(), c.codes) << c.user << " / " << c.password;
        for (const auto& reply : link.replies)
            EXPECT_EQ(reply.title, title);
        EXPECT_EQ(server.FindSession(title)->LoggedIn(), c.codes == success) << c.user;
    }
    Hello("zhang");
    Run("zhang", {{2700, "张医生"}, {2701, "secret"}});
    EXPECT_EQ(link.TextOf(2703), "D001");
    EXPECT_EQ(link.TextOf(2704), "放射科");
    EXPECT_EQ(link.TextOf(2705), "CT组");
    EXPECT_EQ(link.TextOf(2706), "CT");
    // A later failed login logs the session out again.
    Run("zhang", {{2701, "wrong"}});
    EXPECT_FALSE(server.FindSession("zhang")->LoggedIn());
}

TEST_F(SessionServerTest, UserListNamesUsersUpToTheFirstFreeSlot)
{
    users[4] = users[0];  // behind the free slot 3: never listed
    Hello("ws");
    Run("ws", {{2950, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2951, 2951, 2951, 2999}));
    EXPECT_EQ(link.replies[0].Text(), "张医生");
    EXPECT_EQ(link.replies[2].Text(), "lee");

    Hello("");
    Run("", {{2950, ""}});
    EXPECT_TRUE(link.replies.empty());
}

TEST_F(SessionServerTest, CommandsWithoutSessionOrOutsideTheTableAreIgnored)
{
    Run("stranger", {{2950, ""}, {4049, ""}});
    EXPECT_TRUE(link.replies.empty());
    Hello("ws");
    Run("ws", {{2410, "memo"}, {9999, "x"}, {2451, "E1"}, {4049, ""}});
    EXPECT_EQ(link.Codes(), (Codes{4001, 4049}));
}

TEST_F(SessionServerTest, FetchSendsRequestPatientAndReportItemsInOrder)
{
    data.AddPatient("P1", "王五", "F", "1980/05/06");
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:15:00", "1.2.3");
    data.Exec("UPDATE master_index SET clin_symp='cough', ct_id='C7', exam_date_time='2026-03-11 10:00:00' "
              "WHERE exam_no='E1'");
    data.AddReport("E1", "0", "正常");
    data.AddRequest("E2", "MISSING", "CT", "2026-03-10 09:15:00");
    Hello("ws");

    Run("ws", {{2450, ""}, {2451, "E1"}, {2499, ""}});
    const Codes requestCodes{2497, 2482, 2481, 2480, 2479, 2498, 2496, 2493, 2492, 2478, 2477,
                             2476, 2475, 2474, 2473, 2472, 2471, 2470, 2469, 2456, 2455};
    const Codes patientCodes{2495, 2490, 2494, 2489, 2484, 2485, 2483, 2487, 2488, 2486};
    const Codes reportCodes{2464, 2463, 2462, 2461, 2460, 2459, 2458, 2457};
    Codes expected{2450};
    for (const Codes* part : {&requestCodes, &patientCodes, &reportCodes})
        expected.insert(expected.end(), part->begin(), part->end());
    expected.push_back(2499);
    EXPECT_EQ(link.Codes(), expected);
    EXPECT_EQ(link.TextOf(2497), "P1");
    EXPECT_EQ(link.TextOf(2482), "cough");
    EXPECT_EQ(link.TextOf(2496), "C7");
    EXPECT_EQ(link.TextOf(2478), "2026/03/10");
    EXPECT_EQ(link.TextOf(2472), "2026/03/11");
    EXPECT_EQ(link.TextOf(2456), "1.2.3");
    EXPECT_EQ(link.TextOf(2455), "A");
    EXPECT_EQ(link.TextOf(2495), "王五");
    EXPECT_EQ(link.TextOf(2494), "F");
    EXPECT_EQ(link.TextOf(2462), "正常");

    // Without patient row and report: the request's items only.
    Run("ws", {{2450, ""}, {2451, "E2"}, {2499, ""}});
    expected = {2450};
    expected.insert(expected.end(), requestCodes.begin(), requestCodes.end());
    expected.push_back(2499);
    EXPECT_EQ(link.Codes(), expected);
    EXPECT_EQ(link.TextOf(2472), "");  // no examination date yet

    // No request: just the frame. 2450 clears the number left from before.
    Run("ws", {{2451, "nothing"}, {2499, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2450, 2499}));
    Run("ws", {{2451, "E1"}, {2450, ""}, {2499, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2450, 2499}));
}

TEST_F(SessionServerTest, ReportSaveNeedsLoginAndConfirmsOnlyAStoredRow)
{
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:15:00");
    Hello("ws");
    auto save = [this](const char* examNo, const char* physician, const char* impression) {
        return Run("ws", {{2400, ""}, {2401, examNo}, {2402, "para"}, {2403, "描述"}, {2404, impression},
                          {2405, "rec"}, {2406, "1"}, {2407, physician}, {2408, "2026-03-10 10:00"},
                          {2410, "memo"}, {2449, ""}});
    };
    EXPECT_TRUE(save("E1", "Dr", "imp").empty());
    EXPECT_EQ(data.Cli("SELECT count(*) FROM report_index;"), "0\n");

    LogIn("ws");
    EXPECT_EQ(link.Codes(), (Codes{2702, 2703, 2704, 2705, 2706, 2749}));
    save("E1", "Dr", "imp");
    EXPECT_EQ(link.Codes(), (Codes{2409}));
    EXPECT_EQ(data.Cli("SELECT exam_no, exam_para, description, impression, recommendation, is_abnormal, "
                       "report_physician, report_date_time, result_status, memotext IS NULL FROM report_index;"),
              "E1|para|描述|imp|rec|1|Dr|2026-03-10 10:00|0|1\n");

    // A second save edits the same row; empty texts overwrite.
    save("E1", "Dr2", "");
    EXPECT_EQ(link.Codes(), (Codes{2409}));
    EXPECT_EQ(data.Cli("SELECT count(*), impression IS NULL, report_physician FROM report_index;"), "1|1|Dr2\n");

    // Any length a physician types or a user name has is stored whole and confirmed.
    const std::string physician = "Ramanathan K.R.";  // 15 characters
    std::string chinese;
    for (int i = 0; i < 300; ++i)
        chinese += "肺";
    for (const std::string& impression : {std::string(150, 'i') + std::string(150, 'j'), chinese}) {
        save("E1", physician.c_str(), impression.c_str());
        EXPECT_EQ(link.Codes(), (Codes{2409}));
        EXPECT_EQ(data.Cli("SELECT length(impression), report_physician FROM report_index;"),
                  "300|" + physician + "\n");
        EXPECT_EQ(data.Cli("SELECT impression FROM report_index;"), impression + "\n");
    }

    // A row the database refuses is not confirmed, and the refusal is logged.
    data.Cli("CREATE TRIGGER refuse BEFORE UPDATE ON report_index BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    ::testing::internal::CaptureStderr();
    save("E1", "Dr3", "new");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(link.replies.empty());
    EXPECT_NE(log.find("disk says no"), std::string::npos) << log;
    EXPECT_EQ(data.Cli("SELECT report_physician FROM report_index;"), physician + "\n");
    data.Cli("DROP TRIGGER refuse;");

    // No examination number: refused.
    save("", "Dr", "imp");
    EXPECT_TRUE(link.replies.empty());
    // A number without request still gets its report row.
    save("E9", "Dr", "imp");
    EXPECT_EQ(link.Codes(), (Codes{2409}));
    EXPECT_EQ(data.Cli("SELECT exam_no FROM report_index ORDER BY exam_no;"), "E1\nE9\n");
}

TEST_F(SessionServerTest, ExamPerformedNeedsLoginAndMarksTheRequest)
{
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:15:00");
    Hello("ws");
    const auto done = [this] {
        return Run("ws", {{2200, ""}, {2201, "E1"}, {2202, "1.2.840.9"}, {2203, "CT42"}, {2204, "tech"}, {2249, ""}});
    };
    done();
    EXPECT_EQ(data.Cli("SELECT result_status, STUDYUID IS NULL FROM master_index;"), "A|1\n");
    LogIn("ws");
    EXPECT_TRUE(done().empty());
    EXPECT_EQ(data.Cli("SELECT result_status, STUDYUID, ct_id, performed_by, "
                       "date(exam_date_time) = date('now', 'localtime') FROM master_index;"),
              "B|1.2.840.9|CT42|tech|1\n");
}

TEST_F(SessionServerTest, DayListsSelectTheirRequestsOfTheWindow)
{
    data.AddPatient("P1", "甲");
    data.AddPatient("P2", "乙", "F", "1990/01/01");
    // Window of 2026/03/10 with span 1: 03-09 up to 03-11 at midnight.
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:00:00");
    data.AddRequest("E2", "P2", "CT", "2026-03-09 00:00:00", "1.2.3");
    data.AddRequest("E3", "NOPAT", "CT", "2026-03-11 00:00:00");
    data.AddRequest("E4", "P1", "CT", "2026-03-11 08:00:00");   // after the window
    data.AddRequest("E5", "P1", "CT", "2026-03-08 23:59:59");   // before it
    data.AddRequest("E6", "P1", "MR", "2026-03-10 09:00:00");   // other class
    data.AddRequest("E7", "P2", "CT", "2026-03-10 12:00:00");
    data.AddReport("E2", "0");
    data.AddReport("E7", "1");
    Hello("ws");

    Run("ws", {{2500, ""}, {2501, "CT"}, {2502, "0"}, {2503, "20260310"}, {2549, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2548, 2547, 2546, 2548, 2546, 2549}));
    EXPECT_EQ(link.replies[0].Text(), "E1");
    EXPECT_EQ(link.replies[1].Text(), "甲");
    EXPECT_EQ(link.replies[2].Text(), "2026/03/10");
    EXPECT_EQ(link.replies[3].Text(), "E3");  // no patient row: no name
    EXPECT_EQ(link.replies[4].Text(), "2026/03/11");

    Run("ws", {{2550, ""}, {2551, "CT"}, {2553, "2026/3/10"}, {2599, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2598, 2597, 2596, 2599}));
    EXPECT_EQ(link.replies[0].Text(), "E2");

    Run("ws", {{3000, ""}, {3001, "CT"}, {3002, "x"}, {3003, "2026-03-10 08:00"}, {3049, ""}});
    EXPECT_EQ(link.Codes(), (Codes{3048, 3047, 3046, 3045, 3044, 3043, 3044, 3043, 3048, 3047, 3046, 3045, 3044,
                                   3043, 3049}));
    EXPECT_EQ(link.replies[0].Text(), "P1");
    EXPECT_EQ(link.replies[4].Text(), "E1");
    EXPECT_EQ(link.replies[5].Text(), "dept");
    EXPECT_EQ(link.replies[6].Text(), "E3");

    // An empty date is today's window.
    server.SetToday([] { return CalendarDate{2026, 3, 11}; });
    Run("ws", {{2500, ""}, {2501, "CT"}, {2549, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2548, 2547, 2546, 2548, 2546, 2548, 2547, 2546, 2549}));
    EXPECT_EQ(link.replies[0].Text() + link.replies[3].Text() + link.replies[5].Text(), "E1E3E4");
}

TEST_F(SessionServerTest, DayListsKeepTheOrderTheRequestsWereEntered)
{
    // Entered out of date order, over several days: each list gives its rows in
    // the order they were entered, whatever index finds them, each with its
    // patient's name (none for a request whose patient is unknown).
    data.AddPatient("P1", "甲");
    data.AddPatient("P2", "乙");
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:00:00");
    data.AddRequest("E2", "NOPAT", "CT", "2026-03-04 10:00:00");
    data.AddRequest("E3", "P1", "MR", "2026-03-07 10:00:00");
    data.AddRequest("E4", "P2", "CT", "2026-03-10 08:00:00");
    data.AddRequest("E5", "P2", "CT", "2026-03-06 12:00:00");
    data.AddRequest("E6", "P1", "CT", "2026-03-09 07:00:00");
    data.AddRequest("E7", "P1", "CT", "2026-03-01 07:00:00");  // before every window below
    data.AddReport("E4", "0");
    data.AddReport("E6", "0");
    Hello("ws");

    struct Case {
        const char* span;
        std::vector<std::string> worklist;  // exam numbers and names, as replied
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"1", {"E1", "甲"}, {"E4", "乙", "E6", "甲"}},
        {"7", {"E1", "甲", "E2", "E5", "乙"}, {"E4", "乙", "E6", "甲"}},
        {"30", {"E1", "甲", "E2", "E5", "乙", "E7", "甲"}, {"E4", "乙", "E6", "甲"}},
    };
    auto rows = [&](std::int32_t examCode, std::int32_t nameCode) {
        std::vector<std::string> texts;
        for (const auto& reply : link.replies)
            if (reply.command == examCode || reply.command == nameCode)
                texts.push_back(reply.Text());
        return texts;
    };
    for (const Case& c : cases) {
        Run("ws", {{2500, ""}, {2501, "CT"}, {2502, c.span}, {2503, "20260310"}, {2549, ""}});
        EXPECT_EQ(rows(2548, 2547), c.worklist) << "worklist, span " << c.span;
        Run("ws", {{2550, ""}, {2551, "CT"}, {2552, c.span}, {2553, "20260310"}, {2599, ""}});
        EXPECT_EQ(rows(2598, 2597), c.reported) << "reported list, span " << c.span;
    }
}

TEST_F(SessionServerTest, DayListRowsTakeNameAndDateAsStored)
{
    // Rows whose stored values are missing or odd: a patient without a name, a
    // request time that is no date, a request without a patient ID (matched to a
    // patient row without one, the first of them entered), a patient ID that
    // differs only in case.
    data.AddPatient("P1", "甲");
    data.AddPatient("P2", "乙");
    data.Exec("UPDATE patient_index SET Name = NULL WHERE PatientID = 'P2'");
    data.AddRequest("E1", "P2", "CT", "2026-03-10 09:00:00");
    data.AddRequest("E2", "P1", "CT", "2026-03-10 9:00");
    data.AddRequest("E3", "P3", "CT", "2026-03-10 10:00:00");
    data.Exec("UPDATE master_index SET PatientID = NULL WHERE exam_no = 'E3'");
    data.AddRequest("E4", "p1", "CT", "2026-03-10 11:00:00");
    data.AddRequest("E5", "P1", "CT", "2026-03-10");
    for (const char* examNo : {"E1", "E2", "E3", "E4", "E5"})
        data.AddReport(examNo, "0");
    Hello("ws");

    using Rows = std::vector<std::pair<std::int32_t, std::string>>;
    auto replied = [&] {
        Rows rows;
        for (const auto& reply : link.replies)
            rows.emplace_back(reply.command, reply.Text());
        return rows;
    };
    // The rows of list (its end code) when a patient row without ID is named
    // withoutId (none when empty).
    auto expected = [](std::int32_t list, const std::string& withoutId) {
        const std::int32_t exam = list - 1, name = list - 2, date = list - 3;
        Rows rows{{exam, "E1"}, {name, ""}, {date, "2026/03/10"},  // no name stored
                  {exam, "E2"}, {name, "甲"}, {date, ""},          // no date
                  {exam, "E3"}};                                   // no patient ID
        if (!withoutId.empty())
            rows.emplace_back(name, withoutId);
        rows.insert(rows.end(), {{date, "2026/03/10"},
                                 {exam, "E4"}, {date, "2026/03/10"},  // no such patient
                                 {exam, "E5"}, {name, "甲"}, {date, "2026/03/10"},
                                 {list, ""}});
        return rows;
    };
    Run("ws", {{2550, ""}, {2551, "CT"}, {2553, "20260310"}, {2599, ""}});
    EXPECT_EQ(replied(), expected(2599, ""));

    data.Exec("INSERT INTO patient_index (Name) VALUES ('无号一'), ('无号二')");
    Run("ws", {{2550, ""}, {2551, "CT"}, {2553, "20260310"}, {2599, ""}});
    EXPECT_EQ(replied(), expected(2599, "无号一"));

    data.Exec("DELETE FROM report_index");
    Run("ws", {{2500, ""}, {2501, "CT"}, {2503, "20260310"}, {2549, ""}});
    EXPECT_EQ(replied(), expected(2549, "无号一"));
}

TEST_F(SessionServerTest, StudyPatientExamsAndRequestLookup)
{
    data.AddPatient("P1", "甲");
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:00:00", "1.2.3", "C100");
    data.AddRequest("E2", "P1", "CT", "2026-03-01 09:00:00");
    data.AddRequest("E3", "P1", "MR", "2026-03-02 09:00:00");
    data.AddRequest("E4", "P9", "CT", "2026-03-02 09:00:00", "", "C200");
    data.AddReport("E1", "1");
    data.AddReport("E2", "0");
    data.AddReport("E3", "2");
    Hello("ext");

    Run("ext", {{2600, ""}, {2602, "1.2.3"}, {2649, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2648, 2647, 2646, 2648, 2647, 2646, 2649}));
    EXPECT_EQ(link.replies[0].Text() + link.replies[3].Text(), "E1E3");
    Run("ext", {{2600, ""}, {2602, "unknown"}, {2649, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2649}));

    // Lookup without a study to attach changes nothing.
    Run("ext", {{2650, ""}, {2651, "C100"}, {2652, "CT"}, {2699, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2650, 2651, 2652, 2653, 2654, 2656, 2655, 2657, 2658, 2699}));
    EXPECT_EQ(link.TextOf(2651), "P1");
    EXPECT_EQ(link.TextOf(2652), "甲");
    EXPECT_EQ(link.TextOf(2656), "tel");
    EXPECT_EQ(link.TextOf(2655), "addr");
    EXPECT_EQ(link.TextOf(2658), "E1");
    EXPECT_EQ(link.TextOf(2699), "");
    EXPECT_EQ(data.Cli("SELECT STUDYUID FROM master_index WHERE exam_no='E1';"), "1.2.3\n");

    // A new study is attached and echoed; the patient of E4 is missing.
    Run("ext", {{2650, ""}, {2651, "C200"}, {2652, "CT"}, {2653, "9.9.9"}, {2699, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2650, 2699}));
    EXPECT_EQ(link.TextOf(2699), "9.9.9");
    EXPECT_EQ(data.Cli("SELECT STUDYUID FROM master_index WHERE exam_no='E4';"), "9.9.9\n");

    // Wrong class: not found, nothing written.
    Run("ext", {{2650, ""}, {2651, "C100"}, {2652, "MR"}, {2653, "7.7"}, {2699, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2650, 2699}));
    EXPECT_EQ(data.Cli("SELECT count(*) FROM master_index WHERE STUDYUID='7.7';"), "0\n");

    Run("ext", {{2602, "4.5.6"}, {4049, ""}});
    EXPECT_EQ(link.TextOf(4001), "ZPH");
    EXPECT_EQ(link.TextOf(4049), "4.5.6");
}

class StudySearchTest : public SessionServerTest {
protected:
    void SetUp() override
    {
        auto patient = [this](const char* id, const char* name, const char* sex) {
            data.Exec("INSERT INTO patient (PatientID, Name, Sex, Birth, Tel, Address) VALUES (?1, ?2, ?3, "
                      "'19800101', '555', '北京')",
                      {std::string(id), std::string(name), std::string(sex)});
        };
        auto study = [this](const char* uid, const char* patientId, const char* bodyPart, const char* date) {
            data.Exec("INSERT INTO study (StudyUID, PatientID, StudyID, ExamType, BodyPart, StudyDate, Modality, "
                      "Description) VALUES (?1, ?2, 'S1', 'CT', ?3, ?4, 'CT', 'desc')",
                      {std::string(uid), std::string(patientId), std::string(bodyPart), std::string(date)});
        };
        patient("P1", "张三", "M");
        patient("P2", "李四", "F");
        patient("P3", "100%_x", "F");
        study("1.1", "P1", "HEAD", "2026-03-10 00:00:00");
        study("1.2", "P1", "CHEST", "2026-03-12 00:00:00");
        study("2.1", "P2", "head 50%", "2026-03-15 00:00:00");
        study("3.1", "P3", "LEG", "2026-04-01 00:00:00");
        data.Exec("INSERT INTO series (SerInsUID, StudyUID) VALUES ('s1', '1.1'), ('s2', '1.1'), ('s3', '1.2')");
        data.Exec("INSERT INTO image (InstanceUID, SerInsUID) VALUES ('i1','s1'), ('i2','s1'), ('i3','s2'), "
                  "('i4','s3')");
        Hello("ext");
    }
    // Runs the loop until the search's last slice has answered.
    void Settle()
    {
        EXPECT_TRUE(platform::PumpUntil([this] { return !server.Holds(*server.FindSession("ext")); }, 60s));
    }
    // The study UIDs the search answered, in answer order; checks the frame.
    std::vector<std::string> Search(std::initializer_list<std::pair<std::int32_t, const char*>> criteria)
    {
        Run("ext", {{1, ""}});
        Run("ext", criteria);
        Run("ext", {{2, ""}});
        Settle();
        std::vector<std::string> uids;
        EXPECT_FALSE(link.replies.empty());
        if (link.replies.empty())
            return uids;
        EXPECT_EQ(link.replies.front().command, 3);
        EXPECT_EQ(link.replies.back().command, 4);
        for (const auto& reply : link.replies)
            if (reply.command == 1006)
                uids.push_back(reply.Text());
        EXPECT_EQ(link.replies.back().Long(), static_cast<std::int32_t>(uids.size()));
        std::sort(uids.begin(), uids.end());
        return uids;
    }
};

TEST_F(StudySearchTest, CriteriaNarrowTheStudies)
{
    using U = std::vector<std::string>;
    EXPECT_EQ(Search({}), (U{"1.1", "1.2", "2.1", "3.1"}));
    EXPECT_EQ(Search({{1000, "P1"}}), (U{"1.1", "1.2"}));
    EXPECT_EQ(Search({{1009, "ead"}}), (U{"1.1", "2.1"}));   // contains, letter case ignored
    EXPECT_EQ(Search({{1001, "张"}}), (U{"1.1", "1.2"}));
    EXPECT_EQ(Search({{1002, "F"}, {1009, "LEG"}}), (U{"3.1"}));
    // '%' and '_' are matched as themselves.
    EXPECT_EQ(Search({{1009, "%"}}), (U{"2.1"}));
    EXPECT_EQ(Search({{1001, "0%_"}}), (U{"3.1"}));
    EXPECT_EQ(Search({{1001, "_"}}), (U{"3.1"}));
    // Study date: a DICOM date or a typed one.
    EXPECT_EQ(Search({{1012, "20260312"}}), (U{"1.2"}));
    EXPECT_EQ(Search({{1012, "2026/3/12"}}), (U{"1.2"}));
    // Date range: inclusive; a "to" not later than "from" leaves an open end.
    EXPECT_EQ(Search({{1021, "2026/03/12"}, {1022, "20260315"}}), (U{"1.2", "2.1"}));
    EXPECT_EQ(Search({{1021, "2026/03/12"}, {1022, "2026/03/01"}}), (U{"1.2", "2.1", "3.1"}));
    EXPECT_EQ(Search({{1022, "2026/03/11"}}), (U{"1.1", "1.2", "2.1", "3.1"}));
    // Fields that are no criteria.
    EXPECT_EQ(Search({{1015, "s1"}, {1016, "x"}}), (U{"1.1", "1.2", "2.1", "3.1"}));
}

TEST_F(StudySearchTest, RowsCarryTheirFieldsAndCounts)
{
    Search({{1006, "1.1"}});
    const Codes expected{3, 1001, 1000, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                         1016, 1012, 1013, 1014, 1019, 1020, 4};
    EXPECT_EQ(link.Codes(), expected);
    EXPECT_EQ(link.TextOf(1001), "张三");
    EXPECT_EQ(link.TextOf(1005), "北京");
    EXPECT_EQ(link.TextOf(1016), "CT");
    EXPECT_EQ(link.TextOf(1012), "2026/03/10");
    EXPECT_EQ(link.replies[17].Long(), 2);  // series
    EXPECT_EQ(link.replies[18].Long(), 3);  // images over both series
}

TEST_F(StudySearchTest, StopsAtTheRowLimitAndWhenTheClientIsGone)
{
    data.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2010) "
              "INSERT INTO study (StudyUID, PatientID) SELECT 'many.' || i, 'P2' FROM n");
    EXPECT_EQ(Search({}).size(), static_cast<std::size_t>(kStudySearchRowLimit));

    link.FailImageCountsAfter(5);
    Run("ext", {{2, ""}});
    Settle();
    ASSERT_FALSE(link.replies.empty());
    EXPECT_EQ(link.replies.back().command, 4);
    EXPECT_EQ(link.replies.back().Long(), 5);
}

TEST_F(StudySearchTest, ALongSearchIsAnsweredInSlicesWhileOthersAreServed)
{
    // Studies beyond the first chunk of rowids, none of them matching "none".
    data.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
              "INSERT INTO study (StudyUID, PatientID, BodyPart) SELECT 'many.' || i, 'P2', 'ARM' FROM n");
    server.SetSearchSlice(std::chrono::milliseconds(0));  // one row, or one chunk without rows, a slice
    Hello("other");
    struct Case {
        const char* bodyPart;  // the criterion
        int rows;
    };
    for (const Case c : {Case{"E", 4}, Case{"none", 0}}) {
        Run("ext", {{1, ""}, {1009, c.bodyPart}});
        link.replies.clear();
        link.current = ConnectionOf("ext");
        server.OnGetCommandMessage("ext", 2, "");
        server.OnGetCommandMessage("ext", 4049, "");  // waits behind the search
        link.current = ConnectionOf("other");
        server.OnGetCommandMessage("other", 2950, "");
        // The search has begun, not ended; the other client was answered whole.
        ASSERT_FALSE(link.replies.empty()) << c.bodyPart;
        EXPECT_EQ(link.replies.front().command, 3) << c.bodyPart;
        EXPECT_EQ(link.replies.back().command, 2999) << c.bodyPart;
        EXPECT_EQ(link.replies.back().connection, ConnectionOf("other")) << c.bodyPart;
        for (const auto& reply : link.replies)
            EXPECT_FALSE(reply.connection == ConnectionOf("ext") && (reply.command == 4 || reply.command == 4001))
                << c.bodyPart;
        Settle();
        std::vector<std::int32_t> ext;
        for (const auto& reply : link.replies)
            if (reply.connection == ConnectionOf("ext"))
                ext.push_back(reply.command);
        ASSERT_GE(ext.size(), 4u) << c.bodyPart;
        EXPECT_EQ(std::count(ext.begin(), ext.end(), 1006), c.rows) << c.bodyPart;
        EXPECT_EQ(ext[ext.size() - 3], 4) << c.bodyPart;  // the end of the search, then 4049's answers
        EXPECT_EQ(ext[ext.size() - 2], 4001) << c.bodyPart;
        EXPECT_EQ(ext.back(), 4049) << c.bodyPart;
    }
}

TEST_F(SessionServerTest, EachConnectionHasItsOwnSessionAndReplies)
{
    Hello("ws", 1);
    Run("ws", {{2602, "kept"}});
    // A second hello on the same connection keeps the fields.
    server.OnPutCommandStatus("ws", 0);
    Run("ws", {{4049, ""}});
    EXPECT_EQ(link.TextOf(4049), "kept");
    LogIn("ws");

    // A second connection under the same title: a session of its own, and the
    // replies of each go to the connection that asked.
    link.connections.push_back({"ws", 2});
    link.current = 2;
    server.OnPutCommandStatus("ws", 0);
    EXPECT_EQ(server.SessionCount(), 2u);
    server.OnGetCommandMessage("ws", 2602, "second");
    server.OnGetCommandMessage("ws", 2700, "nobody");
    link.replies.clear();
    server.OnGetCommandMessage("ws", 4049, "");
    link.current = 1;
    server.OnGetCommandMessage("ws", 4049, "");
    ASSERT_EQ(link.replies.size(), 4u);
    EXPECT_EQ(link.replies[1].connection, 2);
    EXPECT_EQ(link.replies[1].Text(), "second");
    EXPECT_EQ(link.replies[3].connection, 1);
    EXPECT_EQ(link.replies[3].Text(), "kept");
    EXPECT_TRUE(server.FindSession("ws")->LoggedIn());  // the first one's login stands

    // The first connection closes: only its session ends.
    link.current = 1;
    server.OnPutCommandStatus("ws", 1);
    EXPECT_EQ(server.SessionCount(), 1u);
    link.current = 2;
    link.replies.clear();
    server.OnGetCommandMessage("ws", 4049, "");
    EXPECT_EQ(link.TextOf(4049), "second");
    server.OnPutCommandStatus("ws", 1);
    EXPECT_EQ(server.FindSession("ws"), nullptr);

    // A hello that renames its connection starts afresh under the new title.
    Hello("a", 5);
    Run("a", {{2602, "x"}});
    link.connections.push_back({"b", 5});
    link.current = 5;
    server.OnPutCommandStatus("b", 0);
    EXPECT_EQ(server.SessionCount(), 1u);
    EXPECT_EQ(server.FindSession("b")->studyUid, "");
}

TEST_F(SessionServerTest, StudyFieldsKeepWholeCharactersWithinTheirWidth)
{
    Hello("ws");
    Run("ws", {{1002, "男性"}, {1001, "一二三四五六七八九十一二"}, {1000, "P1"}});
    const StudyInfoRecord& info = server.FindSession("ws")->studyInfo;
    EXPECT_EQ(*platform::GbkToUtf8(info.Field(1002)), "男");            // 3 bytes kept: one character
    EXPECT_EQ(*platform::GbkToUtf8(info.Field(1001)), "一二三四五六七八九十一");  // 23 bytes: 11 characters
    EXPECT_EQ(info.Field(1000), "P1");
    Run("ws", {{1, ""}});
    EXPECT_EQ(info.Field(1000), "");
}

TEST_F(SessionServerTest, ClosedDatabaseAnswersOnlyTheStudyPatientList)
{
    data.AddRequest("E1", "P1", "CT", "2026-03-10 09:00:00");
    Hello("ws");
    LogIn("ws");
    server.CloseRecordSets();
    data.db.Close();
    Run("ws", {{2451, "E1"}, {2499, ""}, {2501, "CT"}, {2549, ""}, {2599, ""}, {3049, ""}, {2699, ""}, {2, ""},
               {2401, "E1"}, {2449, ""}, {2649, ""}});
    EXPECT_EQ(link.Codes(), (Codes{2649}));
}

TEST_F(SessionServerTest, ALongListGoesOnWhileOtherClientsAreAnsweredAndItsClientWaitsItsTurn)
{
    // Read two rows a turn, a list of five takes three turns of the loop. Entered
    // out of time order, so the rows are read in another order than they go out.
    server.SetListSlice({std::chrono::hours(1), 2});
    data.AddPatient("P1", "甲");
    const std::pair<const char*, const char*> requests[] = {
        {"E1", "10:00"}, {"E2", "09:00"}, {"E3", "11:00"}, {"E4", "08:00"}, {"E5", "12:00"}};
    for (const auto& [examNo, time] : requests)
        data.AddRequest(examNo, "P1", "CT", std::string("2026-03-10 ") + time + ":00");
    Hello("a");
    Hello("b");
    const std::int32_t a = ConnectionOf("a");

    // a's list and the requests a sends after it, all at once: nothing of them is
    // answered within this turn (the first turn read E4 and E2).
    EXPECT_TRUE(Run("a", {{2500, ""}, {2501, "CT"}, {2502, "1"}, {2503, "20260310"}, {2549, ""}, {2602, "u1"},
                          {4049, ""}, {2549, ""}, {4049, ""}})
                    .empty());
    // Between turns: E2, read already, moves to the window's last moment (it is
    // read again and goes out once, as it stands now); E3, not read yet, gets its
    // report (it leaves the list).
    data.Exec("UPDATE master_index SET req_date_time = '2026-03-11 00:00:00' WHERE exam_no = 'E2'");
    data.AddReport("E3", "1");
    // Another client is answered at once.
    const std::vector<session_test::Reply> other = Run("b", {{4049, ""}});
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[1].command, 4049);
    EXPECT_EQ(other[1].connection, ConnectionOf("b"));

    const auto answersOfA = [&] {
        std::vector<std::pair<std::int32_t, std::string>> texts;
        for (const session_test::Reply& reply : link.replies)
            if (reply.connection == a)
                texts.emplace_back(reply.command, reply.Text());
        return texts;
    };
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            const Codes codes = link.Codes();
            return std::count(codes.begin(), codes.end(), 4049) == 3;
        },
        60s));
    EXPECT_EQ(link.replies[1].connection, ConnectionOf("b"));  // b's answer stays the first
    const std::vector<std::pair<std::int32_t, std::string>> list = {
        {2548, "E1"}, {2547, "甲"}, {2546, "2026/03/10"}, {2548, "E2"}, {2547, "甲"}, {2546, "2026/03/11"},
        {2548, "E4"}, {2547, "甲"}, {2546, "2026/03/10"}, {2548, "E5"}, {2547, "甲"}, {2546, "2026/03/10"},
        {2549, ""}};
    std::vector<std::pair<std::int32_t, std::string>> wanted = list;
    wanted.insert(wanted.end(), {{4001, "ZPH"}, {4049, "u1"}});
    wanted.insert(wanted.end(), list.begin(), list.end());
    wanted.insert(wanted.end(), {{4001, "ZPH"}, {4049, "u1"}});
    EXPECT_EQ(answersOfA(), wanted);
}

TEST_F(SessionServerTest, AListWhoseClientLeftIsDroppedWithItsWaitingRequests)
{
    server.SetListSlice({std::chrono::hours(1), 1});
    for (const char* examNo : {"E1", "E2", "E3"})
        data.AddRequest(examNo, "P1", "CT", "2026-03-10 10:00:00");
    Hello("a");
    Hello("b");
    Run("a", {{2500, ""}, {2501, "CT"}, {2503, "20260310"}, {2549, ""}, {4049, ""}});
    link.current = ConnectionOf("a");
    server.OnPutCommandStatus("a", 1);
    // a's list was ahead of b's: by the end of b's it would have gone out.
    EXPECT_TRUE(Run("b", {{2500, ""}, {2501, "CT"}, {2503, "20260310"}, {2549, ""}}).empty());
    ASSERT_TRUE(platform::PumpUntil([&] { return !link.replies.empty() && link.replies.back().command == 2549; }, 60s));
    EXPECT_EQ(link.Codes(), (Codes{2548, 2546, 2548, 2546, 2548, 2546, 2549}));
    for (const session_test::Reply& reply : link.replies)
        EXPECT_EQ(reply.connection, ConnectionOf("b"));
    EXPECT_EQ(server.SessionCount(), 1u);
}

TEST_F(SessionServerTest, AListWaitsForItsClientToReadWhatItWasSentAndEndsWhenTheDatabaseCloses)
{
    for (const char* examNo : {"E1", "E2", "E3"})
        data.AddRequest(examNo, "P1", "CT", "2026-03-10 10:00:00");
    Hello("a");
    Hello("b");
    const std::initializer_list<std::pair<std::int32_t, const char*>> list = {
        {2500, ""}, {2501, "CT"}, {2503, "20260310"}, {2549, ""}};

    // The connection holds more than the server lets wait for a peer: the answer,
    // read whole, is held back while another client is answered, and goes out once
    // the peer has read.
    link.unsent = DayListAnswers::kQueuedBytes;
    EXPECT_TRUE(Run("a", list).empty());
    EXPECT_EQ(Run("b", {{4049, ""}}).size(), 2u);
    link.replies.clear();
    link.unsent = 0;
    ASSERT_TRUE(platform::PumpUntil([&] { return !link.replies.empty() && link.replies.back().command == 2549; }, 60s));
    EXPECT_EQ(link.Codes(), (Codes{2548, 2546, 2548, 2546, 2548, 2546, 2549}));

    // The database closes while a list is read (one row a turn): what was read
    // goes out with the end code.
    server.SetListSlice({std::chrono::hours(1), 1});
    EXPECT_TRUE(Run("a", list).empty());
    server.CloseRecordSets();
    data.db.Close();
    ASSERT_TRUE(platform::PumpUntil([&] { return !link.replies.empty() && link.replies.back().command == 2549; }, 60s));
    EXPECT_EQ(link.Codes(), (Codes{2548, 2546, 2549}));
}

}  // namespace
