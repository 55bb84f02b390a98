// The report desk's road with real programs: the report server Dunmark on a
// demo folder made by scripts/prepare-demo, the real local peer
// LocalDatabaseService (or a raw-socket peer that holds its answer), and the main
// window with the desk and the record control Larder in this process (offscreen).
// sqlite3 reads what the server's and the peer's databases hold.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/library/CLibraryView.h"
#include "workstation/library/LibraryAssembly.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/library/TemplateLibrary.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

// The same password is handed to the demo script as DEMO_PASSWORD and used for the automatic
// login, so the demo user logs in with what the script set up.
const QString kPassword = QStringLiteral("Demo-pass-7");
// Decodes a UTF-8 literal, so the Chinese captions and texts compare equal to the program's
// QStrings.
QString Q(const char* text) { return QString::fromUtf8(text); }
QString SourceDir() { return qEnvironmentVariable("PROJECT_SOURCE_DIR"); }
QString BinaryDir() { return qEnvironmentVariable("PROJECT_BINARY_DIR"); }

// Runs the sqlite3 command line on a database file and returns what it printed, trimmed. Rows come
// one per line, so queries that need several columns join them with '|' into one string. A run
// that prints nothing gives an empty string, which the tests read as no row.
QString Sqlite(const QString& database, const QString& sql)
{
    // The ".timeout 20000" passed with -cmd is set before the SQL runs, so a database locked by
    // Dunmark or the peer is waited for rather than failing at once.
    QProcess cli;
    // The programs may be writing: sqlite3 waits for their lock.
    cli.start(QStringLiteral("sqlite3"),
              {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"), database, sql});
    // Waits at most as long as the busy timeout above.
    cli.waitForFinished(20000);
    return QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
}

// Keeps the event loop turning while it polls done, for up to ms milliseconds. It returns whether
// done became true.
bool Pump(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

class DeskRoad : public ::testing::Test {
protected:
    // Builds the demo folder and the workstation's data folder and points the program folder at
    // the latter. It then starts Dunmark on a free port and waits until it listens. A failed
    // ASSERT here stops SetUp, and gtest then skips the test body.
    void SetUp() override
    {
        // The temporary folder is made when the fixture is constructed; every path below lies
        // inside it and is removed with it.
        ASSERT_TRUE(m_dir.isValid());
        QProcess prepare;
        // The script inherits this process's environment plus the build folder and the demo
        // password.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BUILD_DIR"), BinaryDir());
        env.insert(QStringLiteral("DEMO_PASSWORD"), kPassword);
        prepare.setProcessEnvironment(env);
        prepare.start(SourceDir() + QStringLiteral("/scripts/prepare-demo"), {Demo()});
        // The demo preparation may take up to two minutes.
        ASSERT_TRUE(prepare.waitForFinished(120000));
        ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAllStandardError().toStdString();
        // The workstation's own program folder: the record's item definitions.
        QProcess script;
        // Writes the item definitions into workstation/data. The tests later load
        // data/format/value/default.dat from there as the record template.
        script.start(QStringLiteral("/usr/bin/python3"), {SourceDir() + QStringLiteral(
                                                              "/outside/report_controls/make-demo-data.py"),
                                                          Workstation() + QStringLiteral("/data")});
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0);
        // The program folder is process-wide. TearDown sets it back to nullopt so the next test
        // does not see this temporary folder.
        platform::SetProgramFolder(std::filesystem::path(Workstation().toStdString()));

        m_serverPort = test_support::FreeLoopbackPort();
        const std::string folder = Demo().toStdString();
        // Dunmark takes its folder, settings root and port as NAME=value strings. The offscreen
        // platform lets it run without a display.
        m_server = std::make_unique<test_support::SpawnedProgram>(
            BinaryDir().toStdString() + "/bin/Dunmark",
            std::vector<std::string>{"PROGRAM_FOLDER=" + folder, "SETTINGS_ROOT=" + folder + "/settings",
                                     "DUNMARK_PORT=" + std::to_string(m_serverPort), "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(m_server->WaitUntilListening(m_serverPort, std::chrono::seconds(20)));
    }
    // The window, with its desk and link, is destroyed first, while the server still runs. The
    // server is stopped last.
    void TearDown() override
    {
        m_window.reset();
        platform::SetProgramFolder(std::nullopt);
        m_server.reset();
    }

    QString Demo() const { return m_dir.path() + QStringLiteral("/demo"); }
    QString Workstation() const { return m_dir.path() + QStringLiteral("/workstation"); }
    // The server's database, which the sqlite3 checks read as the judge of what was stored.
    QString ServerDb() const { return Demo() + QStringLiteral("/server.mdb"); }

    // The window with the desk, logged in as demo against the peer at peerPort;
    // the day's worklist shown.
    void LogIn(int peerPort)
    {
        // The window shares the fixture's state and link, so m_state shows the login device once
        // logged in.
        m_window = std::make_unique<Window>(m_state, m_link);
        MainWindowLogic& logic = m_window->window.Logic();
        // The peer port and the automatic login are set before FormLoad, which starts the login
        // with them.
        logic.SetLocalPeerPort(peerPort);
        logic.SetAutoLogin(QStringLiteral("demo"), kPassword);
        // A program end is recorded as its exit code instead of ending the test process. m_ended
        // stays empty while the program runs.
        m_window->window.SetEndHandler([this](int code) { m_ended = code; });
        logic.FormLoad();
        m_window->window.show();
        ASSERT_NE(m_window->window.SplashForm(), nullptr);
        // The splash form is unloaded by hand. The wait below then expects the login and the
        // expanded worklist node.
        m_window->window.SplashForm()->Unload();
        ASSERT_TRUE(Pump([&] { return !m_state.LoginDevice.isEmpty() && Desk().Tree().Find(2)->expanded; }, 20000))
            << "login or worklist did not come";
    }
    ReportDesk& Desk() { return m_window->assembly.Desk(); }
    CLarderCtrl& Larder() { return m_window->larder; }
    // The worklist root's children in the tree's order. Each node's text is reduced to its
    // examination number by DeskTree::Identifier.
    QStringList WorklistExams()
    {
        QStringList exams;
        for (int id : Desk().Tree().Find(DeskTree::kWorklistRootId)->children)
            exams << DeskTree::Identifier(Desk().Tree().Find(id)->text);
        return exams;
    }
    // Returns 0 when the examination is not on the worklist; Open asserts against that.
    int WorklistNode(const QString& exam)
    {
        for (int id : Desk().Tree().Find(DeskTree::kWorklistRootId)->children)
            if (DeskTree::Identifier(Desk().Tree().Find(id)->text) == exam)
                return id;
        return 0;
    }
    // Clicks an examination and waits for its record.
    void Open(const QString& exam)
    {
        // Field 48 is cleared first, so the wait below cannot be met by the previous examination's
        // record still loaded.
        Larder().SetField(48, QString());
        ASSERT_NE(WorklistNode(exam), 0) << exam.toStdString();
        Desk().NodeClick(WorklistNode(exam));
        // The record has arrived once field 48 holds this examination and the tab strip is
        // enabled.
        ASSERT_TRUE(Pump([&] { return Larder().GetValue(QString(), 48) == exam && m_window->window.TabStripEnabled(); },
                         10000));
    }
    // "写报告", the impression typed into "诊断意见", "保存报告".
    void WriteAndSave(const QString& impression)
    {
        // Drives the desk directly in the user's order: start writing, show page 1 and its section
        // 1, type, save. The save completes later; callers wait on the saved handler.
        Desk().StartWriting();
        Desk().PageShown(RecordPages::Side::Write, 1);
        Desk().SectionShown(RecordPages::Side::Write, 1);
        // The typed text must land in "诊断意见", the section that is read back as the impression
        // (field 12 of the saved file).
        ASSERT_EQ(Desk().Pages().SectionCaption(RecordPages::Side::Write), Q("诊断意见"));
        Desk().SectionTextEdited(impression);
        Desk().SaveReport();
    }

    // The local peer LocalDatabaseService on a folder of its own, linked to the server.
    std::unique_ptr<test_support::SpawnedProgram> StartPeer(int peerPort)
    {
        // Every call uses the same "local" folder. The first test reads the peer's local.db from
        // it.
        const QString peerFolder = m_dir.path() + QStringLiteral("/local");
        QDir().mkpath(peerFolder + QStringLiteral("/report"));
        QFile ini(peerFolder + QStringLiteral("/LocalDatabaseService.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        // The peer's ini points it at this test's Dunmark port, with CRLF line ends.
        ini.write(QStringLiteral("[server]\r\naddress=127.0.0.1\r\nport=%1\r\n").arg(m_serverPort).toUtf8());
        ini.close();
        auto peer = std::make_unique<test_support::SpawnedProgram>(
            BinaryDir().toStdString() + "/bin/LocalDatabaseService",
            std::vector<std::string>{"PROGRAM_FOLDER=" + peerFolder.toStdString(),
                                     "LOCAL_PEER_PORT=" + std::to_string(peerPort), "QT_QPA_PLATFORM=offscreen"});
        // EXPECT rather than ASSERT because the function returns a value. The failure is recorded
        // and the peer is still returned.
        EXPECT_TRUE(peer->WaitUntilListening(peerPort, std::chrono::seconds(20)));
        return peer;
    }

    // The window with the desk and the template library, as the program has them.
    struct Window {
        // Members are initialised in declaration order: record binds to larder before controls
        // takes its address. The window exists before the assembly, and the assembly before the
        // library, which takes its desk. Destruction runs in reverse, so the library goes first
        // and larder last.
        Window(WorkstationState& state, CCorvinaCtrl& link)
            : record(larder), controls{&record}, libraryControls(controls), window(state, link, controls),
              assembly(window, state, link, controls), library(window, libraryControls, assembly.Desk())
        {
        }
        CLarderCtrl larder;
        ILarderCtrl& record;
        HostedControls controls;
        LibraryControls libraryControls;
        CMainWindow window;
        DeskAssembly assembly;
        LibraryAssembly library;
    };

    QTemporaryDir m_dir;
    int m_serverPort = 0;
    std::unique_ptr<test_support::SpawnedProgram> m_server;
    // Records every message box instead of showing it. m_scoped, declared after it, installs it
    // for the fixture's lifetime, so tests can read box texts and queue replies.
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scoped{m_boxes};
    WorkstationState m_state;
    CCorvinaCtrl m_link;
    std::unique_ptr<Window> m_window;
    // Set by the end handler; empty means the program has not ended.
    std::optional<int> m_ended;
};

// Today's unreported requests of the user's device group, as the judge reads them.
const char* const kWorklistSql =
    "SELECT exam_no FROM master_index WHERE exam_class = 'CT' AND date(req_date_time) = date('now', 'localtime') "
    "AND exam_no NOT IN (SELECT exam_no FROM report_index) ORDER BY exam_no;";

}  // namespace

TEST_F(DeskRoad, WorklistOpenWriteAndSaveReachFileLocalIndexAndServer)
{
    const QString peerFolder = m_dir.path() + QStringLiteral("/local");
    const int peerPort = test_support::FreeLoopbackPort();
    const std::unique_ptr<test_support::SpawnedProgram> peer = StartPeer(peerPort);
    LogIn(peerPort);

    QStringList shown = WorklistExams();
    shown.sort();
    // The judge's query gives one examination number per line, in exam_no order, matching the
    // sorted tree list.
    const QStringList judged = Sqlite(ServerDb(), QString::fromUtf8(kWorklistSql)).split(QLatin1Char('\n'));
    EXPECT_EQ(shown, judged);
    // Checked after the comparison, so a mismatch is still reported before the test stops.
    ASSERT_FALSE(shown.isEmpty());

    // The examination's columns on the pages.
    const QString exam = shown.front();
    Open(exam);
    const QString name = Sqlite(ServerDb(), QStringLiteral("SELECT p.Name FROM master_index m JOIN patient_index p "
                                                           "ON p.PatientID = m.PatientID WHERE m.exam_no = '%1';")
                                                .arg(exam));
    // The first entry of the read side's first list must be the patient's name from the server's
    // patient table.
    const RecordPages::Pages& read = Desk().Pages().Of(RecordPages::Side::Read);
    ASSERT_FALSE(read.list0.empty());
    EXPECT_EQ(read.list0.front().name, Q("姓名"));
    EXPECT_EQ(read.list0.front().value, name);

    bool saved = false;
    Desk().SetReportSavedHandler([&saved] { saved = true; });
    const QString impression = Q("两肺未见明显异常，") + exam;
    WriteAndSave(impression);
    // On a timeout, the texts of any boxes shown explain why.
    ASSERT_TRUE(Pump([&] { return saved; }, 15000)) << m_boxes.Texts().join(QLatin1Char('|')).toStdString();
    // A good save shows no box at all.
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join(QLatin1Char('|')).toStdString();

    // The file, the peer's index row and the server's report row carry it.
    const QString file = m_state.ReportFilePrefix + exam + QStringLiteral(".rep");
    // A separate control loads the template and then the saved file, so the file itself is checked
    // and not the window's record.
    CLarderCtrl reread;
    ASSERT_TRUE(reread.LoadTemplate(Workstation() + QStringLiteral("/data/format/value/default.dat")));
    ASSERT_TRUE(reread.LoadRecord(file)) << file.toStdString();
    EXPECT_EQ(reread.GetValue(QString(), 12), impression);
    // The peer's index row names the patient and the file written for this examination.
    EXPECT_EQ(Sqlite(peerFolder + QStringLiteral("/local.db"),
                     QStringLiteral("SELECT name || '|' || file || '|' || lock FROM report_index WHERE exam_no = '%1';")
                         .arg(exam)),
              name + QLatin1Char('|') + file + QStringLiteral("|NULL"));
    // The server's row holds the impression and the login user "demo" as the physician.
    EXPECT_EQ(Sqlite(ServerDb(), QStringLiteral("SELECT impression || '|' || report_physician FROM report_index "
                                                "WHERE exam_no = '%1';")
                                     .arg(exam)),
              impression + QStringLiteral("|demo"));
    // It left the worklist.
    EXPECT_FALSE(WorklistExams().contains(exam));
    // Saving does not end the program.
    EXPECT_FALSE(m_ended.has_value());
}

// A report with a physician's name longer than 12 characters and an impression
// longer than 250 reaches the server's report table whole and only then leaves
// the worklist; one the server's database refuses stays on the worklist and in
// the window, with a message, and its text is kept as a recovery copy.
TEST_F(DeskRoad, ALongReportIsStoredWholeOrTheUserIsToldAndKeepsIt)
{
    const int peerPort = test_support::FreeLoopbackPort();
    const std::unique_ptr<test_support::SpawnedProgram> peer = StartPeer(peerPort);
    LogIn(peerPort);
    const QStringList exams = WorklistExams();
    ASSERT_GE(exams.size(), 2);
    bool saved = false;
    Desk().SetReportSavedHandler([&saved] { saved = true; });
    // The hand-over wait is set to 5000 before both saves. The refused save below is expected to
    // end in a message within the 30-second pump.
    Desk().SetHandOverWait(5000);
    // 15 characters, longer than 12.
    const QString physician = QStringLiteral("Ramanathan K.R.");
    QString impression;
    for (int i = 0; i < 30; ++i)
        impression += Q("两肺纹理清晰，未见实变") + QString::number(i % 10);  // 12 characters each
    impression = impression.left(300);
    ASSERT_EQ(impression.size(), 300);
    // "写报告", the physician's name written over the login's, the impression typed, "保存报告".
    const auto writeAndSave = [&] {
        Desk().StartWriting();
        Larder().SetItemValue(Larder().ItemIndex(Q("报告医生")), -1, physician);
        Desk().PageShown(RecordPages::Side::Write, 1);
        Desk().SectionShown(RecordPages::Side::Write, 1);
        Desk().SectionTextEdited(impression);
        Desk().SaveReport();
    };
    const QString stored = QStringLiteral("SELECT length(impression) || '|' || report_physician FROM report_index "
                                          "WHERE exam_no = '%1';");

    Open(exams[0]);
    writeAndSave();
    // Waits for either a save or a message, so a failure shows the message text instead of just
    // timing out.
    ASSERT_TRUE(Pump([&] { return saved || !m_boxes.Texts().isEmpty(); }, 20000));
    EXPECT_TRUE(saved) << m_boxes.Texts().join(QLatin1Char('|')).toStdString();
    // A length of 300 and the full 15-character name mean nothing was cut.
    EXPECT_EQ(Sqlite(ServerDb(), stored.arg(exams[0])), QStringLiteral("300|") + physician);
    EXPECT_EQ(Sqlite(ServerDb(), QStringLiteral("SELECT impression FROM report_index WHERE exam_no = '%1';")
                                     .arg(exams[0])),
              impression);
    EXPECT_FALSE(WorklistExams().contains(exams[0]));

    // The server's database refuses the next row: the server answers nothing.
    Sqlite(ServerDb(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON report_index "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // Reset so the second save is judged on its own.
    saved = false;
    Open(exams[1]);
    writeAndSave();
    // Dunmark answers nothing for the refused row, so the desk's message is what is waited for.
    ASSERT_TRUE(Pump([&] { return !m_boxes.Texts().isEmpty(); }, 30000));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(m_boxes.Texts().back().contains(Q("报告服务器没有确认保存"))) << m_boxes.Texts().back().toStdString();
    // An empty result means the server's report table has no row for this examination.
    EXPECT_EQ(Sqlite(ServerDb(), stored.arg(exams[1])), QString());
    EXPECT_TRUE(WorklistExams().contains(exams[1]));
    // The refused examination stays open in the window, with its impression still in field 12.
    EXPECT_EQ(Larder().GetValue(QString(), 48), exams[1]);
    EXPECT_EQ(Larder().GetValue(QString(), 12), impression);
    // The recovery copy is written under the workstation's data/recovery folder, named after the
    // examination.
    EXPECT_TRUE(QFile::exists(Workstation() + QStringLiteral("/data/recovery/") + exams[1] + QStringLiteral(".rep")));
    EXPECT_FALSE(m_ended.has_value());
}

TEST_F(DeskRoad, APeerHoldingItsAnswerGetsTheServerTheReportAsSaved)
{
    const QString prefix = m_dir.path() + QStringLiteral("/held/");
    QDir().mkpath(prefix);
    // The peer is a script reading the server port and a file prefix. The test reads its lines by
    // marker: "PORT " before the login, "HELD " after the first save, "RESULT " once the link
    // closes.
    test_support::PeerProcess peer(QStringLiteral("/usr/bin/python3"),
                                   {SourceDir() + QStringLiteral("/workstation/desk/tests/holding_local_peer.py"),
                                    QString::number(m_serverPort), prefix});
    ASSERT_TRUE(peer.WaitMarker("PORT ", 10000));
    // The peer's port is taken from its "PORT " line.
    LogIn(peer.Line("PORT ")->toInt());
    const QStringList exams = WorklistExams();
    ASSERT_GE(exams.size(), 2);
    bool saved = false;
    Desk().SetReportSavedHandler([&saved] { saved = true; });

    Open(exams[0]);
    WriteAndSave(Q("第一份的印象"));
    // The first save has reached the peer, and its answer is being held.
    ASSERT_TRUE(peer.WaitMarker("HELD ", 10000));
    // Another examination is opened while the peer holds its "1".
    Open(exams[1]);
    // Opening another examination while the answer is held leaves the hand-over of the first one
    // pending.
    EXPECT_TRUE(Desk().HandOverPending());
    // The peer is fed, and the pending save is then expected to complete.
    peer.Feed({});
    ASSERT_TRUE(Pump([&] { return saved; }, 15000)) << m_boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Sqlite(ServerDb(), QStringLiteral("SELECT impression FROM report_index WHERE exam_no = '%1';").arg(exams[0])),
              Q("第一份的印象"));
    // Only the first examination's report reaches the server.
    EXPECT_EQ(Sqlite(ServerDb(), QStringLiteral("SELECT count(*) FROM report_index WHERE exam_no = '%1';").arg(exams[1])),
              QStringLiteral("0"));
    // The open examination keeps its record; only the handed-over one left the worklist.
    EXPECT_EQ(Larder().GetValue(QString(), 48), exams[1]);
    // The worklist is the rest of the examinations in their order.
    EXPECT_EQ(WorklistExams(), QStringList{exams.mid(1)});
    // Closing the window closes the link: the peer saw one block per save.
    m_window->window.Logic().FormUnload();
    ASSERT_TRUE(peer.WaitMarker("RESULT ", 10000));
    const QJsonArray blocks =
        QJsonDocument::fromJson(peer.Line("RESULT ")->toUtf8()).array();
    // One block for one save. The two keys must hold the first examination and its file under the
    // peer's prefix.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].toObject()[QStringLiteral("3299")].toString(), exams[0]);
    EXPECT_EQ(blocks[0].toObject()[QStringLiteral("3258")].toString(), prefix + exams[0] + QStringLiteral(".rep"));
}

namespace {

// What interrupts a report being written, with text typed into its section.
enum class Interruption { LinkDrop, WindowClosed, StandardReport, AppendOnPageZero };

// Each interruption runs as its own test, with its own SetUp, demo folder and Dunmark.
class TypedTextRoad : public DeskRoad, public ::testing::WithParamInterface<Interruption> {
protected:
    // Clicks a tab of a tab widget as the user does, on its tab bar.
    static void ClickTab(QTabWidget* tabs, int index)
    {
        // Clicks the middle of the tab's rectangle on the tab bar, so the tab change comes through
        // the bar's handling, as for a user.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    }
    // Clicks the library tree's node as the user does and waits for the library to act.
    void ClickLibraryNode(int node)
    {
        CLibraryView& view = m_window->library.View();
        QTreeWidget* tree = view.TreeWidget();
        // Waits until the view has an item for the node, scrolls it into the viewport so its
        // centre can be clicked, then waits until the library has selected it.
        ASSERT_TRUE(Pump([&] { return view.ItemOf(node) != nullptr; }, 5000));
        QTreeWidgetItem* item = view.ItemOf(node);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        ASSERT_TRUE(Pump([&] { return m_window->library.Library().Tree().Selected() == node; }, 5000));
    }
};

}  // namespace

TEST_P(TypedTextRoad, WritingTypingAndTheTypedTextIsKept)
{
    const int peerPort = test_support::FreeLoopbackPort();
    // Not const, so the LinkDrop case can stop the peer by resetting it.
    std::unique_ptr<test_support::SpawnedProgram> peer = StartPeer(peerPort);
    LogIn(peerPort);
    const QStringList exams = WorklistExams();
    ASSERT_FALSE(exams.isEmpty());
    const QString exam = exams.front();
    Open(exam);
    CMainWindow& window = m_window->window;

    // "写报告", the page "诊断报告", typing into its section.
    auto* write = qobject_cast<QPushButton*>(window.Control(QStringLiteral("Command9")));
    ASSERT_TRUE(write->isEnabled());
    QTest::mouseClick(write, Qt::LeftButton);
    // Pressing "写报告" switches the main tab strip to index 1.
    ASSERT_EQ(window.TabStrip()->currentIndex(), 1);
    auto* pages = qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab2")));
    ClickTab(pages, 1);
    ASSERT_EQ(pages->currentIndex(), 1);
    auto* text = qobject_cast<QTextEdit*>(window.Control(QStringLiteral("Text1")));
    ASSERT_TRUE(Pump([&] { return text->isVisible(); }, 5000));
    text->setFocus();
    const QString typed = QStringLiteral("gan nei duo fa xiao nang zhong");
    QTest::keyClicks(text, typed);
    ASSERT_TRUE(text->toPlainText().contains(typed));
    // The caption is taken while the typing section is shown. The recovery copy is read back by
    // that caption.
    const QString section = Desk().Pages().SectionCaption(RecordPages::Side::Write);
    const QString copy = Workstation() + QStringLiteral("/data/recovery/") + exam + QStringLiteral(".rep");
    // Reads the recovery copy with a fresh control and checks that the typed text is in that
    // section.
    auto copyHolds = [&] {
        CLarderCtrl reader;
        EXPECT_TRUE(reader.LoadTemplate(Workstation() + QStringLiteral("/data/format/value/default.dat")));
        return reader.LoadRecord(copy) && reader.GetValue(section, -1).contains(typed);
    };

    switch (GetParam()) {
    case Interruption::LinkDrop:
        // Resetting the pointer stops the peer. The program is then expected to end with code 1,
        // with the typed text already in the recovery copy.
        peer.reset();  // the local peer goes away: the program ends
        ASSERT_TRUE(Pump([&] { return m_ended.has_value(); }, 20000));
        EXPECT_EQ(*m_ended, 1);
        EXPECT_TRUE(copyHolds()) << copy.toStdString();
        break;
    case Interruption::WindowClosed:
        // "否" keeps the window and the text; "是" gives the report up and ends.
        m_boxes.QueueReply(platform::MessageBoxResult::No);
        window.close();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(m_ended.has_value());
        EXPECT_TRUE(text->toPlainText().contains(typed));
        EXPECT_TRUE(copyHolds()) << copy.toStdString();
        m_boxes.QueueReply(platform::MessageBoxResult::Yes);
        window.close();
        ASSERT_TRUE(m_ended.has_value());
        EXPECT_EQ(*m_ended, 0);
        EXPECT_EQ(m_boxes.Boxes().size(), 2u);
        EXPECT_TRUE(copyHolds()) << copy.toStdString();
        break;
    case Interruption::StandardReport: {
        TemplateLibrary& library = m_window->library.Library();
        // Two roots are added to the library and TreeChanged tells its view. Clicking the root at
        // NodeAt(2) loads its children, among which "肝脏正常" is found.
        library.AddRoot(QStringLiteral("content\\CT"), Q("CT(计算机断层扫描)"), LibraryTree::kTemplateRoot);
        library.AddRoot(QStringLiteral("content\\default\\CT"), Q("标准报告模板库"), LibraryTree::kReportRoot);
        m_window->library.View().TreeChanged();
        const int root = library.Tree().NodeAt(2);
        ClickLibraryNode(root);
        ASSERT_TRUE(Pump([&] { return library.Tree().HasChildren(root); }, 5000));
        int report = 0;
        for (int child : library.Tree().Find(root)->children)
            if (library.Tree().Find(child)->text == Q("肝脏正常"))
                report = child;
        ASSERT_NE(report, 0);
        // "否" answers the box the standard report raises, declining it, so the typed text must
        // stay in the section.
        m_boxes.QueueReply(platform::MessageBoxResult::No);
        ClickLibraryNode(report);
        ASSERT_TRUE(Pump([&] { return !m_boxes.Boxes().empty(); }, 5000));
        // The desk shows its pages a turn after a change: every call posted by then has run.
        platform::PumpPast(std::chrono::milliseconds(0));
        EXPECT_TRUE(m_boxes.Texts().join(QString()).contains(Q("肝脏正常")));
        EXPECT_TRUE(text->toPlainText().contains(typed)) << text->toPlainText().toStdString();
        break;
    }
    case Interruption::AppendOnPageZero: {
        // On page 0 the append button is disabled, and clicking it inserts nothing. Back on the
        // page of sections it is enabled again, and the typed text is unchanged.
        ClickTab(pages, 0);
        auto* append = qobject_cast<QPushButton*>(window.Control(QStringLiteral("Command3")));
        EXPECT_FALSE(append->isEnabled());
        QTest::mouseClick(append, Qt::LeftButton);
        ClickTab(pages, 1);
        platform::PumpPast(std::chrono::milliseconds(0));  // the page as the desk shows it a turn later
        EXPECT_TRUE(text->toPlainText().contains(typed));
        EXPECT_FALSE(text->toPlainText().contains(Q("《"))) << text->toPlainText().toStdString();
        EXPECT_TRUE(append->isEnabled());  // the page of sections takes entries
        break;
    }
    }
}

// The four interruptions, each run as its own test.
INSTANTIATE_TEST_SUITE_P(Interruptions, TypedTextRoad,
                         ::testing::Values(Interruption::LinkDrop, Interruption::WindowClosed,
                                           Interruption::StandardReport, Interruption::AppendOnPageZero));
