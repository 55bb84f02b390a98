// The workstation's road through the link control of another process: the
// report_session_client program logs in, fetches an examination and saves its
// report against the sessions served in this process.

#include "report_server/sessions/tests/ServedSessionsTest.h"

#include <gtest/gtest.h>

namespace {

class SessionProcessTest : public session_test::ServedSessionsTest {
protected:
    session_test::ClientRun Road(const char* user, const char* password, int waitMs = 20000)
    {
        return session_test::RunClient(SESSION_CLIENT_PATH,
                                       {QString::number(port), QString::fromUtf8(user), QString::fromUtf8(password),
                                        "E1", QString::fromUtf8("双肺纹理清晰"), QString::number(waitMs)});
    }
};

TEST_F(SessionProcessTest, LinkControlClientLogsInFetchesAndSaves)
{
    session_test::ClientRun run = Road("张医生", "secret");
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("2951|张医生"));
    EXPECT_TRUE(lines.contains("2706|CT"));
    EXPECT_TRUE(lines.contains("2498|E1"));
    EXPECT_TRUE(lines.contains("2495|王五"));
    EXPECT_EQ(lines.indexOf("2749|") + 1, lines.indexOf("2450|"));
    EXPECT_EQ(lines.indexOf("2409|") + 1, lines.indexOf("DONE"));
    EXPECT_EQ(data.Cli("SELECT exam_no, impression, report_physician, result_status FROM report_index;"),
              "E1|双肺纹理清晰|张医生|0\n");
}

TEST_F(SessionProcessTest, WrongPasswordGetsNoIdentityAndNoSave)
{
    // The road stops at the save, whose answer never comes: waited for 1.5 s.
    session_test::ClientRun run = Road("张医生", "guess", 1500);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString();  // 2409 never comes
    const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
    const int ack = lines.indexOf("2702|");
    ASSERT_GE(ack, 0) << run.output.toStdString();
    EXPECT_EQ(lines.value(ack + 1), "2749|");
    EXPECT_FALSE(lines.contains("2409|"));
    EXPECT_EQ(data.Cli("SELECT count(*) FROM report_index;"), "0\n");
}

}  // namespace
