// The capture panel's exam-done block against the real report server: Dunmark on a
// demo folder made by scripts/prepare-demo, a report link logged in as demo, then
// the capture control's save results 1515-1518 through the panel; the request's row
// in master_index, read with the sqlite3 command line, is then "B" with the study
// UID, the scanner's id and the performer.

#include "workstation/core/WorkstationState.h"
#include "workstation/panels/CapturePanel.h"
#include "workstation/panels/CorvinaPanelLink.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace {

// The same password is given to prepare-demo through DEMO_PASSWORD and later sent as the second
// login command, so the server and the client agree on it.
const QString kPassword = QStringLiteral("Capture-pass-5");

// An unset variable gives an empty string.
QString Env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

// Runs sqlite3 in batch mode with a single query, waiting up to 10 s, and returns the trimmed
// standard output. A failed or slow run just gives output that will not match the expected text.
QString Sql(const QString& database, const QString& query)
{
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, query});
    cli.waitForFinished(10000);
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}

TEST(CapturePanelServer, ExamDoneBlockMarksTheRequestPerformed)
{
    QTemporaryDir folder;
    QProcess prepare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), Env("PROJECT_BINARY_DIR"));
    env.insert(QStringLiteral("DEMO_PASSWORD"), kPassword);
    prepare.setProcessEnvironment(env);
    prepare.start(Env("PROJECT_SOURCE_DIR") + QStringLiteral("/scripts/prepare-demo"), {folder.path()});
    // prepare-demo gets up to 120 s; if it fails, both of its output streams are printed with the
    // failure.
    ASSERT_TRUE(prepare.waitForFinished(120000) && prepare.exitCode() == 0)
        << (prepare.readAllStandardOutput() + prepare.readAllStandardError()).toStdString();
    const QString database = folder.filePath(QStringLiteral("server.mdb"));
    const QString exam = QStringLiteral("900000005_50");
    // A precondition: the request starts as "A". This ensures the later "B" comes from the panel's
    // save.
    ASSERT_EQ(Sql(database, QStringLiteral("SELECT result_status FROM master_index WHERE exam_no = '%1';").arg(exam)),
              QStringLiteral("A"));

    const int port = test_support::FreeLoopbackPort();
    const std::string dir = folder.path().toStdString();
    // Dunmark runs on a free loopback port with the offscreen Qt platform, so no display is
    // needed.
    test_support::SpawnedProgram server(
        Env("PROJECT_BINARY_DIR").toStdString() + "/bin/Dunmark",
        {"PROGRAM_FOLDER=" + dir, "SETTINGS_ROOT=" + dir + "/settings", "DUNMARK_PORT=" + std::to_string(port),
         "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(server.WaitUntilListening(port, std::chrono::seconds(20)));

    platform::RecordingMessageBox boxes;
    // Message boxes are recorded instead of shown while this scope lives.
    platform::ScopedMessageBox scoped(boxes);
    PanelFixture f;
    f.state.ReportLinkTitle = QStringLiteral("reportcapturetest");
    CCorvinaCtrl link;
    int status = -1;
    bool loggedIn = false;
    // status follows the second argument of GetCommandStatus. loggedIn latches to true the first
    // time either message event carries 2749.
    link.Advise([&](platform::DispId id, std::span<const platform::Variant> a) {
        if (id == CCorvinaCtrl::EVENT_GetCommandStatus)
            status = a[1].ToI4().value_or(-1);
        else if (id == CCorvinaCtrl::EVENT_PutCommandMessage || id == CCorvinaCtrl::EVENT_PutCommandLong)
            loggedIn = loggedIn || a[1].ToI4().value_or(0) == 2749;  // the login's end
    });
    ASSERT_TRUE(link.LinkServer(f.state.ReportLinkTitle, QStringLiteral("127.0.0.1"), port));
    // LinkServer only starts the connection; the test waits until the command status reports 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status == 0; }, 10000));
    // The user name, then the password, both sent on the report link title.
    link.SaveCommand(f.state.ReportLinkTitle, 2700, QStringLiteral("demo"));
    link.SaveCommand(f.state.ReportLinkTitle, 2701, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn; }, 10000));

    CorvinaPanelLink panelLink(link);
    CapturePanel panel(f.state, f.face, f.panel, f.controls, panelLink);
    f.state.ExamSheetOpen = 0;  // the sheet unloads itself before the save
    // 1514 comes first so the record's field 6 holds the study UID (checked below). Then 1515 to
    // 1518 go out as text commands on the report link title, as CapturePanelTest's table shows for
    // a closed sheet.
    panel.Grapnel1_EvenParam(1514, QStringLiteral("1.2.826.0.1.3680043.99.77"));
    panel.Grapnel1_EvenParam(1515, exam);
    panel.Grapnel1_EvenParam(1516, QStringLiteral("1.2.826.0.1.3680043.99.77"));
    panel.Grapnel1_EvenParam(1517, QStringLiteral("900000005"));
    panel.Grapnel1_EvenParam(1518, QStringLiteral("demo"));
    const QString row = QStringLiteral("SELECT result_status || '|' || STUDYUID || '|' || performed_by FROM master_index "
                                       "WHERE exam_no = '%1';")
                            .arg(exam);
    // The server applies the block asynchronously, so the joined row is polled for up to 10 s. On
    // failure, the last row read is printed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Sql(database, row) == QStringLiteral("B|1.2.826.0.1.3680043.99.77|demo"); }, 10000))
        << Sql(database, row).toStdString();
    EXPECT_EQ(f.record.m_fields[6], QStringLiteral("1.2.826.0.1.3680043.99.77"));
    // The link is closed before the server process goes away with the scope.
    link.CloseLink(f.state.ReportLinkTitle);
}

}  // namespace
