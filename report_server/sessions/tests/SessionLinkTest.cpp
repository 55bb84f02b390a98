// The sessions served over a real link in this process, with outside clients:
// a raw-socket script that knows only the wire format, and the sqlite3 command
// line to look at what the server stored.

#include "report_server/sessions/tests/ServedSessionsTest.h"

#include "platform/text/GbkCodec.h"

#include <QJsonArray>

#include <algorithm>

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
        Step({"close", "old"}),
        Step({"sleep", 0.3}),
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
        Step({"close", "a"}),
        Step({"sleep", 0.3}),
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
