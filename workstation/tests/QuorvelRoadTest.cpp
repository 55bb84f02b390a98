// The workstation's start-up road against real peers: a raw-socket local peer
// (fake_local_peer.py) that relays the report link to the real Dunmark on a
// prepared demo folder, with the main window in this process (offscreen); and the
// Quorvel program itself, which ends when its local peer refuses or drops the link.
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/forms/CLoginForm.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/forms/CSplashForm.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Passed to the preparation script as DEMO_PASSWORD and typed as the right password in the login
// test, so both uses must keep the same value for the second login to go through.
const QString kPassword = QStringLiteral("Demo-pass-7");

// Read from the environment on each call; if PROJECT_SOURCE_DIR is unset the result is empty, and
// the script and peer paths built on it start at the root.
QString SourceDir()
{
    return QString::fromUtf8(qgetenv("PROJECT_SOURCE_DIR"));
}

// Locates the built binaries and is handed to the preparation script as BUILD_DIR.
QString BinaryDir()
{
    return QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR"));
}

// A demo folder made by the project's own preparation, once for the suite.
class DemoFolder {
public:
    // A function-local static, so the preparation runs once, on first use, and every later test
    // shares its folder and its outcome, a failure included.
    static DemoFolder& Get()
    {
        static DemoFolder folder;
        return folder;
    }
    // A subfolder of the temporary directory, so it goes away with m_dir when the static is
    // destroyed at exit.
    QString Path() const { return m_dir.path() + "/demo"; }
    bool Ok() const { return m_ok; }
    const QString& Log() const { return m_log; }

private:
    // Runs scripts/prepare-demo with the demo path as its one argument and waits up to 120
    // seconds; Ok holds only if it finished in time with exit code 0, and stdout followed by
    // stderr becomes the log SetUp prints on failure.
    DemoFolder()
    {
        QProcess prepare;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BUILD_DIR", BinaryDir());
        env.insert("DEMO_PASSWORD", kPassword);
        prepare.setProcessEnvironment(env);
        prepare.start(SourceDir() + "/scripts/prepare-demo", {Path()});
        m_ok = prepare.waitForFinished(120000) && prepare.exitCode() == 0;
        m_log = QString::fromUtf8(prepare.readAllStandardOutput() + prepare.readAllStandardError());
    }
    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_log;
};

class QuorvelRoad : public ::testing::Test {
protected:
    // Each test starts its own server on a fresh loopback port, with the shared demo folder as
    // both program folder and settings root; the test stops if nothing listens there within 20
    // seconds.
    void SetUp() override
    {
        ASSERT_TRUE(DemoFolder::Get().Ok()) << DemoFolder::Get().Log().toStdString();
        m_serverPort = test_support::FreeLoopbackPort();
        const std::string folder = DemoFolder::Get().Path().toStdString();
        // QT_QPA_PLATFORM=offscreen lets the server run without a display.
        m_server = std::make_unique<test_support::SpawnedProgram>(
            BinaryDir().toStdString() + "/bin/Dunmark",
            std::vector<std::string>{"PROGRAM_FOLDER=" + folder, "SETTINGS_ROOT=" + folder + "/settings",
                                     "DUNMARK_PORT=" + std::to_string(m_serverPort), "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(m_server->WaitUntilListening(m_serverPort, std::chrono::seconds(20)));
    }

    int m_serverPort = 0;
    // Owned by the fixture, so the server lives for the whole test.
    std::unique_ptr<test_support::SpawnedProgram> m_server;
};

// Processes Qt events in slices of up to 10 ms until done() holds or ms milliseconds pass, then
// checks once more, so a condition that turns true in the last slice still counts.
bool PumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST_F(QuorvelRoad, SplashLinksThePeerAndALoginAgainstTheServerGoesThroughAfterARefusal)
{
    // The peer relays to the server port and announces its own listening port on a line starting
    // with "PORT ".
    test_support::PeerProcess peer("/usr/bin/python3",
                                   {SourceDir() + "/workstation/tests/fake_local_peer.py", "serve",
                                    QString::number(m_serverPort)});
    ASSERT_TRUE(peer.WaitMarker("PORT ", 10000));
    const int peerPort = peer.Line("PORT ")->toInt();

    // While scoped lives, message boxes are recorded instead of shown; the refused login is
    // noticed below through a recorded beep.
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    WorkstationState state;
    CCorvinaCtrl link;
    CMainWindow window(state, link, HostedControls{});
    std::optional<int> ended;
    // ended stays empty unless the window reports an end, which the checks after the login rely
    // on.
    window.SetEndHandler([&ended](int code) { ended = code; });
    QStringList worklist;
    // Worklist requests are captured instead of sent, so the test can check that one request, for
    // today, follows the login.
    window.Logic().Hooks().requestWorklist = [&worklist](const QString& date) { worklist << date; };
    // Points the logic at the fake peer before FormLoad and the splash click start the road.
    window.Logic().SetLocalPeerPort(peerPort);
    window.Logic().FormLoad();
    window.show();
    ASSERT_NE(window.SplashForm(), nullptr);
    QTest::mouseClick(window.SplashForm(), Qt::LeftButton);

    // The login form is created later, so the wait is on it both existing and being visible.
    ASSERT_TRUE(PumpUntil([&] { return window.LoginForm() && window.LoginForm()->isVisible(); }, 15000));
    CLoginForm* box = window.LoginForm();
    EXPECT_EQ(box->UserList()->currentText(), QStringLiteral("demo"));
    EXPECT_FALSE(window.TabStrip()->isEnabled());

    box->Password()->setText(QStringLiteral("wrong"));
    QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    // Right after the click the OK button is disabled; it comes back only after the refusal beep,
    // and the form stays open for another try.
    EXPECT_FALSE(box->OkButton()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Beeps().empty(); }, 10000));
    EXPECT_TRUE(box->OkButton()->isEnabled());
    EXPECT_TRUE(box->isVisible());

    box->Password()->setText(kPassword);
    QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    // A successful login removes the login form, so LoginForm() turning null marks the end of the
    // road.
    ASSERT_TRUE(PumpUntil([&] { return window.LoginForm() == nullptr; }, 10000));
    const QString today = MainWindowLogic::DateText(QDate::currentDate());
    EXPECT_EQ(qobject_cast<QLabel*>(window.Control("Label2"))->text(),
              QStringLiteral("注册用户：demo  设备:CT  日期:") + today);
    EXPECT_EQ(state.LoginDevice, QStringLiteral("CT"));
    EXPECT_EQ(worklist, QStringList{today});
    EXPECT_TRUE(window.TabStrip()->isEnabled());
    EXPECT_FALSE(ended.has_value());

    peer.Feed({});
    // The test then waits for the peer's RESULT line and reads what it recorded on the link as
    // JSON.
    ASSERT_TRUE(peer.WaitMarker("RESULT ", 10000));
    const QJsonObject result = peer.Result();
    const QString host = link.GetHostName();
    EXPECT_EQ(result["hello"].toArray()[2].toString(), QStringLiteral("local") + host + "::" + host);
    EXPECT_EQ(result["first"].toArray(), (QJsonArray{19, 2, 0}));
    EXPECT_EQ(result["report"].toArray(), (QJsonArray{0, 2950, 2700, 2701, 2700, 2701}));
}

// Quorvel itself, unattended (its splash closes by itself), with a local peer
// that is not there or that drops the link after the hello.
class QuorvelProgram : public ::testing::Test {
protected:
    // Writes a two-line credentials file, sets the three variables, spawns the program and unsets
    // them at once; this relies on the child taking its environment when the PeerProcess is
    // constructed.
    std::unique_ptr<test_support::PeerProcess> Start(int peerPort)
    {
        const QString file = m_dir.path() + "/login";
        QFile credentials(file);
        EXPECT_TRUE(credentials.open(QIODevice::WriteOnly));
        credentials.write("demo\nunused\n");
        credentials.close();
        // Owner read and write only, so the file passes the permission check that the last test
        // makes fail.
        credentials.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PROGRAM_FOLDER", m_dir.path().toUtf8());
        qputenv("LOCAL_PEER_PORT", QByteArray::number(peerPort));
        qputenv("QUORVEL_LOGIN_FILE", file.toUtf8());
        auto process = std::make_unique<test_support::PeerProcess>(BinaryDir() + "/bin/Quorvel", QStringList{});
        for (const char* name : {"PROGRAM_FOLDER", "LOCAL_PEER_PORT", "QUORVEL_LOGIN_FILE"})
            qunsetenv(name);
        return process;
    }
    QTemporaryDir m_dir;
};

TEST_F(QuorvelProgram, EndsWithAMessageWhenThePeerRefusesOrDropsTheLink)
{
    {
        // A port that was just free has no listener, so the program's connect is refused and it
        // ends with code 1 and a message on stderr.
        auto quorvel = Start(test_support::FreeLoopbackPort());  // nobody listens
        ASSERT_TRUE(quorvel->WaitFinished(20000));
        EXPECT_EQ(quorvel->ExitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(quorvel->ErrorOutput()).contains(QStringLiteral("本地数据服务")));
    }
    // The inner block ends the first program before the second part starts the peer in close mode,
    // which drops the link after the hello.
    test_support::PeerProcess peer("/usr/bin/python3", {SourceDir() + "/workstation/tests/fake_local_peer.py", "close"});
    ASSERT_TRUE(peer.WaitMarker("PORT ", 10000));
    auto quorvel = Start(peer.Line("PORT ")->toInt());
    ASSERT_TRUE(quorvel->WaitFinished(20000));
    EXPECT_EQ(quorvel->ExitCode(), 1);
    ASSERT_TRUE(peer.WaitMarker("RESULT ", 5000));
    EXPECT_EQ(peer.Result()["first"].toArray(), (QJsonArray{19, 2, 0}));
}

TEST_F(QuorvelProgram, RefusesACredentialsFileOthersMayRead)
{
    const QString file = m_dir.path() + "/login";
    QFile credentials(file);
    ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
    credentials.write("demo\nsecret-word\n");
    credentials.close();
    // ReadOther added: the program must stop with exit code 2 before using the file.
    credentials.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    qputenv("QUORVEL_LOGIN_FILE", file.toUtf8());
    test_support::PeerProcess quorvel(BinaryDir() + "/bin/Quorvel", {});
    qunsetenv("QUORVEL_LOGIN_FILE");
    ASSERT_TRUE(quorvel.WaitFinished(20000));
    EXPECT_EQ(quorvel.ExitCode(), 2);
    const QString error = QString::fromUtf8(quorvel.ErrorOutput());
    EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
    // The password line of the file must not appear in the error output.
    EXPECT_FALSE(error.contains(QStringLiteral("secret-word")));
}

}  // namespace
