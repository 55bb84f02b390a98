// Two processes: the report server's window (desk and link server) in this one,
// and a workstation played by a raw-socket script in another, which records the
// request shown at the desk as performed. The desk's execute and delete then
// write nothing (checked with the sqlite3 command line) and the window shows the
// stored state.
#include "report_server/CRegistrationDlg.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/RegistrationDeskPane.h"
#include "report_server/database/UserFile.h"
#include "report_server/tests/DeskTestSupport.h"

#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using test_support::RunSqlite;
using test_support::TempFolder;

class DeskLinkTest : public ::testing::Test {
protected:
    // m_boxes is declared before m_scoped, so the recorder exists when the scope is built from it.
    // While the fixture lives, the test can check the recorder for message boxes the desk showed.
    DeskLinkTest() : m_scoped(m_boxes) {}

    void SetUp() override
    {
        const std::string db = m_base.File("server.mdb");
        // Creates the schema, seeds desk rows through the sqlite3 command line, and saves one user
        // 技师 with code T01. That user's password field holds a verifier of "pw" converted to GBK.
        ASSERT_TRUE(CreateReportDatabase(db).ok());
        ASSERT_EQ(RunSqlite(db, desk_test::kSeed).exitCode, 0);
        UserTable users{};
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].name, "技师").ok());
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].code, "T01").ok());
        ASSERT_TRUE(
            platform::WriteFixedFieldFromUtf8(users[0].password, MakePasswordVerifier(*platform::Utf8ToGbk("pw")))
                .ok());
        ASSERT_TRUE(SaveUserFile(m_base.File("user.config"), users).ok());

        m_port = test_support::FreeLoopbackPort();
        // Set before the state and window are built, so the link server the window starts listens
        // on the port given to the client script.
        setenv("DUNMARK_PORT", std::to_string(m_port).c_str(), 1);
        m_state = std::make_unique<ServerState>(m_base.Path(), platform::SettingsStore(m_settings.Path()));
        m_state->ReadSettings();
        m_window = std::make_unique<CRegistrationDlg>(*m_state);
        m_window->show();
        // Shown, then initialised. The two asserts require the link server listening and the
        // desk's record sets open before any test step.
        m_window->Initialise();
        ASSERT_TRUE(m_window->ServerListening());
        ASSERT_TRUE(m_state->DeskRecordSetsOpen());
    }
    void TearDown() override
    {
        // The window goes first because it was built on *m_state. DUNMARK_PORT is then removed so
        // it does not leak into later tests.
        m_window.reset();
        m_state.reset();
        unsetenv("DUNMARK_PORT");
    }

    // Returns only standard output, with rows as '|'-joined lines; the exit code is not checked.
    std::string Cli(const std::string& sql) { return RunSqlite(m_base.File("server.mdb"), sql).out; }

    TempFolder m_base;
    TempFolder m_settings;
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scoped;
    std::unique_ptr<ServerState> m_state;
    std::unique_ptr<CRegistrationDlg> m_window;
    int m_port = 0;
};

TEST_F(DeskLinkTest, RequestPerformedOverTheLinkIsNeitherExecutedNorDeletedAtTheDesk)
{
    RegistrationDeskPane* pane = m_window->DeskPane();
    // Typing P2 loads the patient whose request 000000003_20 appears in 1011, with buttons 1028
    // and 1030 enabled.
    QLineEdit* id = pane->Field(1000);
    id->setFocus();
    QTest::keyClicks(id, "P2");
    ASSERT_EQ(pane->Field(1011)->text(), "000000003_20");
    ASSERT_TRUE(pane->Button(1028)->isEnabled());
    ASSERT_TRUE(pane->Button(1030)->isEnabled());

    // The workstation is a Python script in a second process. It receives the port, user,
    // password, exam number, study UID, the number CT88 and the performer, and must start within
    // 10 s and finish within 60 s.
    test_support::PeerProcess client(
        "/usr/bin/python3",
        {qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/report_server/tests/desk_link_client.py",
         QString::number(m_port), QStringLiteral("技师"), "pw", "000000003_20", "1.2.840.777.1", "CT88",
         QStringLiteral("技师甲")});
    ASSERT_TRUE(client.WaitStarted(10000));
    ASSERT_TRUE(client.WaitFinished(60000));
    ASSERT_TRUE(client.ExitedCleanly()) << client.Output().toStdString() << client.ErrorOutput().toStdString();
    // T01 is the seeded user's code, so the script got past the login.
    EXPECT_EQ(client.Result()["code"].toString(), "T01") << "logged in";

    const std::string dump = "SELECT * FROM master_index ORDER BY exam_no; SELECT * FROM report_index ORDER BY exam_no;"
                             "SELECT * FROM patient_index ORDER BY PatientID;";
    // Snapshot of all three tables after the link's write, compared again after the desk commands.
    const std::string performed = Cli(dump);
    EXPECT_EQ(Cli("SELECT STUDYUID, result_status, ct_id, performed_by FROM master_index "
                  "WHERE exam_no = '000000003_20';"),
              "1.2.840.777.1|B|CT88|技师甲\n");
    // The window still offers both commands: it has not looked since.
    ASSERT_TRUE(pane->Button(1028)->isEnabled());
    ASSERT_TRUE(pane->Button(1030)->isEnabled());

    // 1028 looks at the stored row first. Finding the request already performed, it refreshes the
    // window instead of opening the execution dialog.
    QTest::mouseClick(pane->Button(1028), Qt::LeftButton);  // execute: no dialog, nothing written
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(pane->StateRadio(1033)->isChecked()) << "the refreshed window shows 执行申请";
    EXPECT_FALSE(pane->Button(1028)->isEnabled());
    EXPECT_FALSE(pane->Button(1030)->isEnabled());
    EXPECT_FALSE(m_window->StatusText().isEmpty());
    // Delete re-reads the stored row as well and refuses, so the tables must still equal the
    // snapshot.
    EXPECT_FALSE(m_window->Desk().Delete()) << "delete checks the stored row too";
    EXPECT_EQ(Cli(dump), performed);
    EXPECT_TRUE(pane->StateRadio(1033)->isChecked());
    EXPECT_TRUE(m_boxes.Boxes().empty()) << "the desk shows no message box";
}

}  // namespace
