/*
 * Drives server start-up against temporary folders: ServerState reads two settings from a
 * file-backed SettingsStore, makes the image and temp folders under the offline path, loads or
 * creates user.config and opens server.mdb. Each fixture builds its ServerState from two
 * TempFolder instances, one for data and one for settings, so every test starts empty. The
 * CRegistrationDlg tests run a real event loop on a free loopback port passed in DUNMARK_PORT, and
 * capture message boxes in a RecordingMessageBox. Results are checked on disk: raw settings files,
 * the user file's bytes and the SQLite table count.
 */
#include "report_server/COfflinePathDlg.h"
#include "report_server/CRegistrationDlg.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/ServerSettings.h"
#include "report_server/ServerState.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/text/FixedField.h"
#include "platform/tray/ITrayIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using test_support::RunProgram;
using test_support::RunSqlite;
using test_support::TempFolder;

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// SettingsStore keeps each value as its own file under Software/Vantorell/Wrenhaven in the
// settings folder, named after the value, so tests can read the exact stored bytes.
std::filesystem::path ValueFile(const TempFolder& settings, const char* value)
{
    return std::filesystem::path(settings.Path()) / "Software" / "Vantorell" / "Wrenhaven" / value;
}

// Members are built in declaration order, so m_base and m_settings exist before m_state is
// constructed from their paths.
class ServerStateTest : public ::testing::Test {
protected:
    ServerStateTest() : m_state(m_base.Path(), platform::SettingsStore(m_settings.Path())) {}

    TempFolder m_base;
    TempFolder m_settings;
    ServerState m_state;
};

// With no stored settings the request counter is 0 and the offline path is the base folder.
// Loading users creates an all-zero user.config of 36864 bytes, and opening the database creates
// server.mdb with its 10 tables.
TEST_F(ServerStateTest, FreshInstallationGetsFoldersUsersAndDatabase)
{
    m_state.ReadSettings();
    EXPECT_EQ(m_state.RequestCounter(), 0);
    EXPECT_EQ(m_state.BackPath(), m_base.Path());
    m_state.PrepareFolders();
    EXPECT_TRUE(std::filesystem::is_directory(m_base.File("image")));
    EXPECT_TRUE(std::filesystem::is_directory(m_base.File("temp")));

    ASSERT_TRUE(m_state.LoadUsers().ok());
    std::string users = ReadBytes(m_base.File("user.config"));
    EXPECT_EQ(users, std::string(36864, '\0'));

    ASSERT_TRUE(m_state.OpenDatabase().ok()) << m_state.DatabaseProblem();
    EXPECT_TRUE(m_state.DeskRecordSetsOpen());
    EXPECT_EQ(m_state.Dictionary().GetCurrentIndex(), "key_index");
    EXPECT_EQ(m_state.Patients().GetCurrentIndex(), "PatientID");
    EXPECT_EQ(m_state.Requests().GetCurrentIndex(), "PatientID");
    EXPECT_TRUE(m_state.Reports().GetCurrentIndex().empty());
    auto tables = RunSqlite(m_base.File("server.mdb"),
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%';");
    EXPECT_EQ(tables.out, "10\n") << tables.err;
    EXPECT_FALSE(std::filesystem::exists(ValueFile(m_settings, "exam id"))) << "start-up only reads";
}

// The exam id is stored as four little-endian bytes: 0x01020304 is written as 04 03 02 01, which
// xxd -p prints as "04030201". The back path file holds the path's bytes alone, with no
// terminating NUL.
TEST_F(ServerStateTest, SettingsAreFourLittleEndianBytesAndAPathWithoutNul)
{
    platform::SettingsStore store(m_settings.Path());
    ASSERT_TRUE(WriteExamId(store, 0x01020304).ok());
    std::string backPath = m_base.File("offline store");  // no trailing separator
    ASSERT_TRUE(WriteBackPath(store, backPath).ok());

    // Runs the external xxd tool to hex-dump the value file, so xxd must be on PATH.
    auto hex = RunProgram({"xxd", "-p", ValueFile(m_settings, "exam id").string()});
    EXPECT_EQ(hex.out, "04030201\n") << hex.err;
    EXPECT_EQ(ReadBytes(ValueFile(m_settings, "back path")), backPath);

    m_state.ReadSettings();
    EXPECT_EQ(m_state.RequestCounter(), 0x01020304);
    EXPECT_EQ(m_state.BackPath(), backPath);
    // The offline folder itself is created here; PrepareFolders is checked only for the subfolder
    // it adds inside it.
    std::filesystem::create_directory(backPath);
    m_state.PrepareFolders();
    EXPECT_TRUE(std::filesystem::is_directory(backPath + "/image")) << "joined with a separator";

    // The four bytes are read as a signed value: -2 written comes back as -2.
    ASSERT_TRUE(WriteExamId(store, -2).ok());
    m_state.ReadSettings();
    EXPECT_EQ(m_state.RequestCounter(), -2);
    // A 1024-character path is refused, and the value stored earlier is left unchanged.
    EXPECT_FALSE(WriteBackPath(store, std::string(1024, 'p')).ok());
    EXPECT_EQ(ReadBytes(ValueFile(m_settings, "back path")), backPath);
}

// Eight kilobytes of 0x07 bytes are not a database file. Opening fails with a message naming
// server.mdb, the record sets stay closed, and the damaged file keeps its exact bytes.
TEST_F(ServerStateTest, UnreadableDatabaseIsReportedNotReplaced)
{
    const std::string damaged(8192, '\x07');
    std::ofstream(m_base.File("server.mdb"), std::ios::binary) << damaged;
    m_state.ReadSettings();
    EXPECT_FALSE(m_state.OpenDatabase().ok());
    EXPECT_NE(m_state.DatabaseProblem().find("server.mdb"), std::string::npos);
    EXPECT_FALSE(m_state.DeskRecordSetsOpen());
    EXPECT_FALSE(m_state.Patients().Seek("=", {"P1"}).ok()) << "a closed set finds nothing";
    EXPECT_EQ(ReadBytes(m_base.File("server.mdb")), damaged);
}

// A 144-byte user file with a plain password at offset 48 is loaded. It is written back at the
// full 36864 bytes with the plain text gone, and the first user's password field holds a verifier
// that CheckPassword accepts for the old password.
TEST_F(ServerStateTest, PlainPasswordsAreConvertedAndWrittenBack)
{
    std::string old(144, '\0');
    std::memcpy(&old[0], "admin", 5);
    std::memcpy(&old[48], "letmein", 7);
    std::ofstream(m_base.File("user.config"), std::ios::binary) << old;
    ASSERT_TRUE(m_state.LoadUsers().ok());
    std::string bytes = ReadBytes(m_base.File("user.config"));
    ASSERT_EQ(bytes.size(), 36864u);
    EXPECT_EQ(bytes.find("letmein"), std::string::npos);
    EXPECT_TRUE(CheckPassword(platform::ReadFixedField(m_state.Users()[0].password), "letmein"));
}

TEST_F(ServerStateTest, OfflinePathIsStoredOnlyWhenChanged)
{
    m_state.ReadSettings();
    // Starts true so the test shows that ChangeBackPath itself clears the flag.
    bool changed = true;
    ASSERT_TRUE(m_state.ChangeBackPath(m_base.Path(), &changed).ok());
    EXPECT_FALSE(changed);
    EXPECT_FALSE(std::filesystem::exists(ValueFile(m_settings, "back path")));

    // The disk2 parent does not exist yet, so storing this path must create every folder down to
    // image.
    std::string elsewhere = m_base.File("disk2/archive");
    ASSERT_TRUE(m_state.ChangeBackPath(elsewhere, &changed).ok());
    EXPECT_TRUE(changed);
    EXPECT_EQ(ReadBytes(ValueFile(m_settings, "back path")), elsewhere);
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere + "/image")) << "the whole chain is made";

    // An empty path is refused, changed is reset to false, and the previous path stays current.
    EXPECT_FALSE(m_state.ChangeBackPath("", &changed).ok());
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_state.BackPath(), elsewhere);
}

// Tries a TCP connection to localhost for up to two seconds. abort drops the connection at once,
// and a true result means something was listening on the port.
bool Connects(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    bool connected = socket.waitForConnected(2000);
    socket.abort();
    return connected;
}

// FreeLoopbackPort picks an unused port, which is exported before any dialog exists so that
// ServerPort reads it. The variable is removed again in the destructor so that later tests do not
// inherit it. m_scoped is given m_boxes, whose Boxes() the tests inspect.
class RegistrationDlgTest : public ::testing::Test {
protected:
    RegistrationDlgTest()
        : m_scoped(m_boxes), m_state(m_base.Path(), platform::SettingsStore(m_settings.Path()))
    {
        m_port = test_support::FreeLoopbackPort();
        setenv("DUNMARK_PORT", std::to_string(m_port).c_str(), 1);
        m_state.ReadSettings();
    }
    ~RegistrationDlgTest() override { unsetenv("DUNMARK_PORT"); }

    TempFolder m_base;
    TempFolder m_settings;
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scoped;
    ServerState m_state;
    int m_port = 0;
};

TEST_F(RegistrationDlgTest, StartsHiddenListeningAndEndsOnlyWithCtrl)
{
    CRegistrationDlg window(m_state);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("检查登记系统 v2.01.03a"));
    EXPECT_EQ(CRegistrationDlg::ServerPort(), m_port);
    window.show();
    window.Initialise();
    EXPECT_TRUE(window.ServerListening());
    EXPECT_TRUE(window.StatusText().isEmpty()) << window.StatusText().toStdString();
    // Hidden in the tray, or where there is none (offscreen, a bare X server)
    // minimised in its stead, once the posted close request is handled.
    auto inTray = [&] {
        // With a real system tray, being in the tray means the window is hidden; with any other
        // tray face, being minimised counts.
        platform::ITrayIcon* tray = window.Link()->TrayIcon();
        if (!tray || !tray->IsVisible())
            return false;
        return tray->Face() == platform::TrayFace::SystemTray ? !window.isVisible()
                                                              : window.isMinimized();
    };
    // PumpUntil keeps the event loop running so that the close request posted during start-up is
    // handled.
    EXPECT_TRUE(platform::PumpUntil(inTray, std::chrono::seconds(30))) << "starts in the notification area";
    EXPECT_TRUE(Connects(m_port));

    // The tray icon's click brings it back; a close request without Ctrl hides it again.
    window.Link()->TrayIconClick(CCorvinaCtrl::kLeftButtonDown);
    EXPECT_FALSE(inTray());
    EXPECT_TRUE(window.isVisible());
    // A close request without Ctrl only hides the window; the server keeps listening.
    window.CloseRequest(false);
    EXPECT_TRUE(inTray());
    EXPECT_TRUE(window.ServerListening());

    QElapsedTimer clock;
    clock.start();
    // Polls in 50 ms waits, for at most 30 s, until the dialog's timer has ticked at least once.
    while (window.TimerTicks() < 1 && clock.elapsed() < 30000)
        QTest::qWait(50);
    EXPECT_GE(window.TimerTicks(), 1) << "the one-second timer runs";

    bool ended = false;
    // Connected before CloseRequest(true), because the next check expects Ended to be emitted
    // during that call.
    QObject::connect(&window, &CRegistrationDlg::Ended, [&] { ended = true; });
    window.CloseRequest(true);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(window.ServerListening());
    EXPECT_FALSE(Connects(m_port));
    // Start-up, tray handling and shutdown together must raise no message box.
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(RegistrationDlgTest, IconOpensTheOfflinePathDialogOnlyWithCtrlAndShift)
{
    CRegistrationDlg window(m_state);
    window.show();
    int opened = 0;
    const std::string newPath = m_base.File("offline");
    // Queues a zero-delay timer. It fires only when an event loop runs, which is inside the modal
    // dialog's exec if one opened; if no dialog is active it returns without doing anything.
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<COfflinePathDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++opened;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置离线存储器路径"));
            EXPECT_EQ(dialog->Text().toStdString(), m_state.BackPath());
            dialog->Edit()->setText(QString::fromStdString(newPath));
            dialog->reject();  // however it is closed, a changed text is taken
        });
    };
    // The dialog opens, if at all, before the click returns: the answer queued
    // before each click closes one that did.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                            Qt::KeyboardModifiers(Qt::ControlModifier),
                                            Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        answer();
        window.IconClicked(modifiers);
    }
    // Plain clicks, Ctrl alone and Shift alone open no dialog and store no path.
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(std::filesystem::exists(ValueFile(m_settings, "back path")));

    answer();
    // Ctrl+Shift opens the dialog once. The text set before reject still becomes the new path: it
    // is stored, and its image folder is created.
    window.IconClicked(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m_state.BackPath(), newPath);
    EXPECT_EQ(ReadBytes(ValueFile(m_settings, "back path")), newPath);
    EXPECT_TRUE(std::filesystem::is_directory(newPath + "/image"));
}

}  // namespace
