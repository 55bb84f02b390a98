// The sessions served over a real link in this process, with outside clients:
// a raw-socket script that knows only the wire format, and the sqlite3 command
// line to look at what the server stored.

#include "report_server/sessions/tests/ServedSessionsTest.h"

#include "platform/text/GbkCodec.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

namespace {

using session_test::ClientRun;
using session_test::Codes;
using session_test::Step;
using session_test::TextOf;

class SessionLinkTest : public session_test::ServedSessionsTest {
protected:
    // Runs a plan of the script; the messages received, per connection name.
    QJsonObject Plan(const QJsonArray& plan) { return session_test::RunPlan(port, plan); }
};

// Bytes as the plan's "bytes" step and the received messages carry them.
QString Hex(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
}

// The payload, in hex, of a connection's first message with that code.
QString HexOf(const QJsonValue& log, int code)
{
    for (const QJsonValue& m : log.toArray())
        if (m.toArray()[0].toInt() == code)
            return m.toArray()[3].toString();
    return "<none>";
}

TEST_F(SessionLinkTest, RawClientLogsInAndListsUsers)
{
    QJsonObject logs = Plan({
        Step({"connect", "good", "ws1::host"}),
        Step({"text", "good", 2950, ""}),
        Step({"until", "good", 2999}),
        Step({"text", "good", 2700, "张医生"}),
        Step({"text", "good", 2701, "secret"}),
        Step({"until", "good", 2749}),
        Step({"connect", "bad", "ws2::host"}),
        Step({"text", "bad", 2700, "张医生"}),
        Step({"text", "bad", 2701, "wrong"}),
        Step({"until", "bad", 2749}),
    });
    EXPECT_EQ(Codes(logs["good"]), (std::vector<int>{2951, 2951, 2951, 2999, 2702, 2703, 2704, 2705, 2706, 2749}));
    EXPECT_EQ(TextOf(logs["good"], 2951), "张医生");
    EXPECT_EQ(TextOf(logs["good"], 2704), "放射科");
    EXPECT_EQ(TextOf(logs["good"], 2706), "CT");
    EXPECT_EQ(Codes(logs["bad"]), (std::vector<int>{2702, 2749}));
}

TEST_F(SessionLinkTest, RawClientFetchesAndSavesAReport)
{
    QJsonObject logs = Plan({
        Step({"connect", "ws", "ws::host"}),
        // Before login a save is refused: no 2409 before the 4049 answer.
        Step({"text", "ws", 2400, ""}),
        Step({"text", "ws", 2401, "E1"}),
        Step({"text", "ws", 2449, ""}),
        Step({"text", "ws", 4049, ""}),
        Step({"until", "ws", 4049}),
        Step({"text", "ws", 2700, "lee"}),
        Step({"text", "ws", 2701, "pw"}),
        Step({"until", "ws", 2749}),
        Step({"text", "ws", 2400, ""}),
        Step({"text", "ws", 2401, "E1"}),
        Step({"text", "ws", 2402, "层厚5mm"}),
        Step({"text", "ws", 2404, "未见异常"}),
        Step({"text", "ws", 2407, "李医生"}),
        Step({"text", "ws", 2449, ""}),
        Step({"until", "ws", 2409}),
        Step({"text", "ws", 2450, ""}),
        Step({"text", "ws", 2451, "E1"}),
        Step({"text", "ws", 2499, ""}),
        Step({"until", "ws", 2499}),
    });
    const std::vector<int> codes = Codes(logs["ws"]);
    ASSERT_GE(codes.size(), 12u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 10),
              (std::vector<int>{4001, 4049, 2702, 2703, 2704, 2705, 2706, 2749, 2409, 2450}));
    EXPECT_EQ(codes.back(), 2499);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 2409), 1);
    // The fetch carries request, patient and the report just saved, field by field.
    EXPECT_EQ(TextOf(logs["ws"], 2498), "E1");
    EXPECT_EQ(TextOf(logs["ws"], 2495), "王五");
    EXPECT_EQ(TextOf(logs["ws"], 2464), "层厚5mm");
    EXPECT_EQ(TextOf(logs["ws"], 2462), "未见异常");
    EXPECT_EQ(TextOf(logs["ws"], 2458), "李医生");
    EXPECT_EQ(data.Cli("SELECT exam_no, exam_para, impression, report_physician, result_status FROM report_index;"),
              "E1|层厚5mm|未见异常|李医生|0\n");
}

TEST_F(SessionLinkTest, WorklistMatchesTheSameSelectionMadeBySqlite)
{
    data.AddPatient("P2", "赵六");
    const char* dates[] = {"2026-03-08 23:59:59", "2026-03-09 00:00:00", "2026-03-09 13:00:00",
                           "2026-03-10 08:00:00", "2026-03-11 00:00:00", "2026-03-11 00:00:01"};
    int n = 0;
    for (const char* date : dates) {
        for (const char* examClass : {"CT", "MR"}) {
            const std::string examNo = "W" + std::to_string(n++);
            data.AddRequest(examNo, n % 3 == 0 ? "NOPATIENT" : (n % 2 ? "P1" : "P2"), examClass, date);
            if (n % 3 == 1)
                data.AddReport(examNo, "0");
        }
    }
    ClientRun run = session_test::RunClient(
        "/usr/bin/python3", {session_test::ScriptPath("session_client.py"), "worklist-check", QString::number(port),
                             QString::fromStdString(data.path), "CT", "2026/03/10", "1"});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    const QJsonArray rows = run.result["server"].toArray();
    EXPECT_EQ(rows, run.result["reference"].toArray()) << run.output.toStdString();
    // E1 and the CT requests of 03-09 00:00, 03-09 13:00, 03-10 and 03-11 00:00, less one with a report.
    EXPECT_EQ(rows.size(), 4);
}

// The messages of a connection as they came off the wire: command, type and
// payload in hex, which with the payload's length is every byte of each message.
QJsonArray WireMessages(const QJsonValue& log)
{
    QJsonArray messages;
    for (const QJsonValue& m : log.toArray())
        messages.append(QJsonArray{m.toArray()[0], m.toArray()[1], m.toArray()[3]});
    return messages;
}

// One expected text message.
QJsonArray TextMessage(int command, const std::string& gbk)
{
    return QJsonArray{command, 1, Hex(gbk)};
}

// The plan of one worklist request of class CT for the day 2026/03/10 over span days.
QJsonArray WorklistPlan(const char* span)
{
    return {Step({"connect", "ws", "ws::host"}),  Step({"text", "ws", 2500, ""}),
            Step({"text", "ws", 2501, "CT"}),      Step({"text", "ws", 2502, span}),
            Step({"text", "ws", 2503, "2026/03/10"}), Step({"text", "ws", 2549, ""}),
            Step({"until", "ws", 2549})};
}

TEST_F(SessionLinkTest, WorklistAnswerBytesForStoredValuesOfEveryKind)
{
    // Every kind of stored value a row may carry, each row in the order it was
    // entered: the answer's bytes, message by message, are what a workstation
    // has always been sent for them.
    data.AddPatient("P2", "赵六");
    data.AddPatient("P3", "x");
    data.Exec("UPDATE patient_index SET Name = NULL WHERE PatientID = 'P3'");
    data.AddPatient("P4", "\uF781a");  // a GBK lead byte kept as its escape character
    data.AddPatient("P5", "\U0001F600x");  // a character GBK cannot hold
    data.Exec("INSERT INTO patient_index (Name) VALUES ('无号'), ('无号二')");
    data.AddRequest("W1", "P2", "CT", "2026-03-09 00:00:00");
    data.AddRequest("W2", "P3", "CT", "2026-03-10");
    data.AddRequest("W3", "NOPATIENT", "CT", "2026-03-10 9:00");
    data.AddRequest("W4", "P4", "CT", "2026-03-10 24:00:00");
    data.AddRequest("W5", "P0", "CT", "2026-03-11 00:00:00");
    data.Exec("UPDATE master_index SET PatientID = NULL WHERE exam_no = 'W5'");
    data.AddRequest("检6", "P5", "CT", "2026-03-10 23:59:59");
    data.AddRequest("W7", "P2", "MR", "2026-03-10 10:00:00");
    data.AddRequest("W8", "P2", "CT", "2026-03-10 10:00:00");
    data.AddReport("W8", "1");
    data.AddRequest("W9", "P2", "CT", "2026-03-11 00:00:01");
    data.AddRequest("W10", "P2", "CT", "2026-03-08 23:59:59");
    // Values stored as other kinds than text: an exam number and a name as bytes,
    // an exam number that is none.
    data.AddPatient("P6", "y");
    data.Exec("UPDATE patient_index SET Name = CAST('钱七' AS BLOB) WHERE PatientID = 'P6'");
    data.AddRequest("W11", "P6", "CT", "2026-03-10 11:00:00");
    data.Exec("UPDATE master_index SET exam_no = CAST('W11' AS BLOB) WHERE exam_no = 'W11'");
    data.AddRequest("W12", "P2", "CT", "2026-03-10 12:00:00");
    data.Exec("UPDATE master_index SET exam_no = NULL WHERE exam_no = 'W12'");
    // A name stored as bytes that are no UTF-8.
    data.AddPatient("P7", "z");
    data.Exec("UPDATE patient_index SET Name = X'FF41' WHERE PatientID = 'P7'");
    data.AddRequest("W13", "P7", "CT", "2026-03-10 13:00:00");

    const struct {
        int command;
        std::string gbk;
    } expected[] = {
        {2548, "E1"}, {2547, "\xCD\xF5\xCE\xE5"}, {2546, "2026/03/10"},   // 王五
        {2548, "W1"}, {2547, "\xD5\xD4\xC1\xF9"}, {2546, "2026/03/09"},   // 赵六
        {2548, "W2"}, {2547, ""}, {2546, "2026/03/10"},                   // no name stored
        {2548, "W3"}, {2546, ""},                                         // no patient; no date
        {2548, "W4"}, {2547, "\x81" "a"}, {2546, ""},                     // the byte back; hour 24
        {2548, "W5"}, {2547, "\xCE\xDE\xBA\xC5"}, {2546, "2026/03/11"},   // the first patient without ID: 无号
        {2548, "\xBC\xEC" "6"}, {2547, "?x"}, {2546, "2026/03/10"},       // 检6
        {2548, "W11"}, {2547, "\xC7\xAE\xC6\xDF"}, {2546, "2026/03/10"}, // 钱七, both stored as bytes
        {2548, ""}, {2547, "\xD5\xD4\xC1\xF9"}, {2546, "2026/03/10"},    // no exam number
        {2548, "W13"}, {2547, "?A"}, {2546, "2026/03/10"},                // bytes that are no text
        {2549, ""},
    };
    QJsonArray wanted;
    for (const auto& [command, gbk] : expected)
        wanted.append(TextMessage(command, gbk));
    // Read whole at once, and one row a turn of the server's loop.
    for (const std::size_t rows : {std::numeric_limits<std::size_t>::max(), std::size_t{1}}) {
        server.SetListSlice({std::chrono::seconds(10), rows});
        const QJsonObject logs = Plan(WorklistPlan("1"));
        EXPECT_EQ(WireMessages(logs["ws"]), wanted) << rows << " rows a turn";
    }
}

TEST_F(SessionLinkTest, LongWorklistArrivesWholeAndInOrder)
{
    // More rows than the server gathers before it writes: the pieces join into
    // the list, every byte in its place.
    constexpr int kRows = 3000;
    data.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
              "INSERT INTO patient_index (PatientID, Name) SELECT 'Q' || i, '病人' || i FROM n WHERE i % 3 <> 0",
              {std::int64_t{kRows}});
    data.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
              "INSERT INTO master_index (exam_no, PatientID, exam_class, req_date_time) "
              "SELECT printf('L%05d', i), 'Q' || i, 'CT', printf('2026-03-%02d %02d:%02d:00', 4 + i % 7, i % 24, i % 60) "
              "FROM n",
              {std::int64_t{kRows}});
    QJsonArray wanted = {TextMessage(2548, "E1"), TextMessage(2547, "\xCD\xF5\xCE\xE5"),
                         TextMessage(2546, "2026/03/10")};
    for (int i = 1; i <= kRows; ++i) {
        char examNo[16], day[16];
        std::snprintf(examNo, sizeof examNo, "L%05d", i);
        std::snprintf(day, sizeof day, "2026/03/%02d", 4 + i % 7);
        wanted.append(TextMessage(2548, examNo));
        if (i % 3 != 0)
            wanted.append(TextMessage(2547, "\xB2\xA1\xC8\xCB" + std::to_string(i)));  // 病人
        wanted.append(TextMessage(2546, day));
    }
    wanted.append(TextMessage(2549, ""));
    // Read whole at once, and in slices of 64 rows (read by request time, the rows
    // go out in the order they were entered).
    for (const std::size_t rows : {std::numeric_limits<std::size_t>::max(), std::size_t{64}}) {
        server.SetListSlice({std::chrono::seconds(10), rows});
        const QJsonObject logs = Plan(WorklistPlan("7"));
        const QJsonArray got = WireMessages(logs["ws"]);
        ASSERT_EQ(got.size(), wanted.size()) << rows << " rows a turn";
        for (qsizetype i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], wanted[i]) << "message " << i << ", " << rows << " rows a turn";
    }
}

TEST_F(SessionLinkTest, ReconnectedClientKeepsAWorkingSessionAfterItsOldConnectionCloses)
{
    QJsonObject logs = Plan({
        Step({"connect", "old", "ws::host"}),
        Step({"text", "old", 2602, "left over"}),
        Step({"text", "old", 4049, ""}),
        Step({"until", "old", 4049}),
        Step({"connect", "new", "ws::host"}),
        Step({"text", "new", 4049, ""}),
        Step({"until", "new", 4049}),
        Step({"closed", "old"}),
        Step({"text", "new", 2602, "1.2.3"}),
        Step({"text", "new", 4049, ""}),
        Step({"until", "new", 4049}),
    });
    const QJsonArray old = logs["old"].toArray();
    ASSERT_EQ(old.size(), 2);
    EXPECT_EQ(old[1].toArray()[2].toString(), "left over");
    // The new connection gets its own, fresh session, which outlives the old close.
    const QJsonArray fresh = logs["new"].toArray();
    ASSERT_EQ(fresh.size(), 4);
    EXPECT_EQ(fresh[1].toArray()[2].toString(), "");
    EXPECT_EQ(fresh[3].toArray()[2].toString(), "1.2.3");
}

TEST_F(SessionLinkTest, TextsThatAreNoGbkComeBackByteForByte)
{
    // 0x80 (the euro sign), 0xFF, lead bytes without their trail, an unassigned code.
    const std::string uid("1.2.840\x80.\xFF" "9\x81", 12);
    const std::string description("\xB2\xBF\x80\xFF\x81" "a\xAA\xA1\x81");
    const std::string impression("\x80\x80\xFE\xFE");
    const std::string performer("\xFFtech\x81");
    data.AddRequest("E8", "P1", "CT", "2026-03-10 09:15:00", "", "C8");
    for (const auto& [id, study] : {std::pair<std::string, const char*>{"SP1\xFF", "u1"}, {"SP1", "u2"},
                                    {"SP1\xFE", "u3"}}) {
        data.Exec("INSERT INTO patient (PatientID, Name) VALUES (?1, 'n')", {*platform::GbkToUtf8(id)});
        data.Exec("INSERT INTO study (StudyUID, PatientID) VALUES (?1, ?2)",
                  {std::string(study), *platform::GbkToUtf8(id)});
    }

    // A stored text GBK cannot hold (typed at the desk, say) still goes out.
    data.Exec("UPDATE patient_index SET Address = 'x\U0001F600y' WHERE PatientID = 'P1'");

    QJsonObject logs = Plan({
        Step({"connect", "ws", "ws::host"}),
        Step({"text", "ws", 2700, "lee"}),
        Step({"text", "ws", 2701, "pw"}),
        Step({"until", "ws", 2749}),
        // A search criterion with 0xFF narrows the search to that patient.
        Step({"text", "ws", 1, ""}),
        Step({"bytes", "ws", 1000, Hex("SP1\xFF")}),
        Step({"text", "ws", 2, ""}),
        Step({"until", "ws", 4}),
        // A study attached by the request lookup: the closing 2699 echoes it.
        Step({"text", "ws", 2650, ""}),
        Step({"text", "ws", 2651, "C8"}),
        Step({"text", "ws", 2652, "CT"}),
        Step({"bytes", "ws", 2653, Hex(uid)}),
        Step({"text", "ws", 2699, ""}),
        Step({"until", "ws", 2699}),
        // A report and an examination record with such texts, then the fetch.
        Step({"text", "ws", 2400, ""}),
        Step({"text", "ws", 2401, "E8"}),
        Step({"bytes", "ws", 2403, Hex(description)}),
        Step({"bytes", "ws", 2404, Hex(impression)}),
        Step({"text", "ws", 2449, ""}),
        Step({"until", "ws", 2409}),
        Step({"text", "ws", 2200, ""}),
        Step({"text", "ws", 2201, "E8"}),
        Step({"bytes", "ws", 2202, Hex(uid)}),
        Step({"text", "ws", 2203, "C8"}),
        Step({"bytes", "ws", 2204, Hex(performer)}),
        Step({"text", "ws", 2249, ""}),
        Step({"text", "ws", 2450, ""}),
        Step({"text", "ws", 2451, "E8"}),
        Step({"text", "ws", 2499, ""}),
        Step({"until", "ws", 2499}),
    });
    const QJsonValue log = logs["ws"];
    const std::vector<int> codes = Codes(log);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1006), 1);
    EXPECT_EQ(HexOf(log, 1000), Hex("SP1\xFF"));
    EXPECT_EQ(HexOf(log, 1006), "7531");  // u1
    EXPECT_EQ(HexOf(log, 2699), Hex(uid));
    EXPECT_EQ(HexOf(log, 2456), Hex(uid));
    EXPECT_EQ(HexOf(log, 2463), Hex(description));
    EXPECT_EQ(HexOf(log, 2462), Hex(impression));
    EXPECT_EQ(HexOf(log, 2469), Hex(performer));
    EXPECT_EQ(HexOf(log, 2483), Hex("x?y"));
    // The database holds the text a GBK reader sees: 0x80 as the euro sign.
    EXPECT_EQ(data.Cli("SELECT instr(impression, '€€') FROM report_index WHERE exam_no = 'E8';"), "1\n");
}

TEST_F(SessionLinkTest, TwoConnectionsUnderOneTitleEachGetTheirOwnAnswers)
{
    QJsonObject logs = Plan({
        Step({"connect", "a", "dup3::h1"}),
        Step({"connect", "b", "dup3::h2"}),
        Step({"text", "a", 2450, ""}),
        Step({"text", "a", 2451, "E1"}),
        Step({"text", "a", 2499, ""}),
        Step({"until", "a", 2499}),
        Step({"text", "b", 2602, "B"}),
        Step({"text", "b", 4049, ""}),
        Step({"until", "b", 4049}),
        Step({"text", "a", 2602, "A"}),
        Step({"text", "a", 4049, ""}),
        Step({"until", "a", 4049}),
        Step({"closed", "a"}),
        Step({"text", "b", 4049, ""}),
        Step({"until", "b", 4049}),
    });
    const std::vector<int> a = Codes(logs["a"]);
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a.front(), 2450);
    EXPECT_EQ(TextOf(logs["a"], 2495), "王五");
    EXPECT_EQ(a[a.size() - 3], 2499);
    EXPECT_EQ(logs["a"].toArray().last().toArray()[2].toString(), "A");
    // The second connection saw none of the first one's patient data.
    EXPECT_EQ(Codes(logs["b"]), (std::vector<int>{4001, 4049, 4001, 4049}));
    EXPECT_EQ(logs["b"].toArray()[1].toArray()[2].toString(), "B");
    EXPECT_EQ(logs["b"].toArray()[3].toArray()[2].toString(), "B");
}

TEST_F(SessionLinkTest, AUserNameCannotForgeOrFloodTheLog)
{
    const std::string forged = "lee\r\n[info] CSessionServer.cpp:1: \"admin\" logged in as \"admin\"";
    ::testing::internal::CaptureStderr();
    QJsonObject logs = Plan({
        Step({"connect", "ws", "ws::host"}),
        Step({"text", "ws", 2700, QString::fromStdString(forged)}),
        Step({"text", "ws", 2701, "pw"}),
        Step({"until", "ws", 2749}),
        Step({"text", "ws", 2700, QString(30000, 'A')}),
        Step({"text", "ws", 2701, "pw"}),
        Step({"until", "ws", 2749}),
    });
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Codes(logs["ws"]), (std::vector<int>{2702, 2749, 2702, 2749}));
    std::size_t longest = 0;
    std::size_t start = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
        const std::string line = log.substr(start, end - start);
        EXPECT_NE(line.rfind("[info] CSessionServer.cpp:1:", 0), 0u) << "a forged line: " << line;
        longest = std::max(longest, line.size());
    }
    EXPECT_LT(longest, 1000u);
    EXPECT_NE(log.find("login of \"lee\\r\\n[info]"), std::string::npos) << log.substr(0, 2000);
}

}  // namespace
