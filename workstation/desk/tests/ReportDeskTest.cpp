// The report desk against the real record control (Larder, demo item
// definitions) with a recording face, view and link: the tree's requests and
// replies through the main window's dispatch table, opening and lock checks,
// accordion and menu, delete, writing, saving, the index block and the hand-over.
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/RecoveryCopies.h"
#include "workstation/desk/RecordEventsConnection.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/desk/testing/RecordingDeskLink.h"
#include "workstation/desk/testing/RecordingDeskView.h"
#include "workstation/testing/RecordingMainWindowFace.h"
#include "workstation/testing/RecordingReportFormatControl.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>

using namespace link_commands;
using Sent = RecordingDeskLink::Sent;
using L = LinkSide;
using Side = RecordPages::Side;

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

class ReportDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder doubles as the program folder, so data/ and data/recovery resolve
        // inside it.
        ASSERT_TRUE(folder.isValid());
        platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
        QProcess script;
        script.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath(QStringLiteral("data"))});
        // Waits at most 30 s for the demo data; an exit code other than 0 fails the setup with the
        // script's standard error.
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        // The template from the generated data, which the field reads and writes in every test
        // depend on.
        ASSERT_TRUE(larder.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
        QDir(folder.path()).mkpath(QStringLiteral("report"));
        state.LocalLinkTitle = QStringLiteral("localhost1");
        state.ReportLinkTitle = QStringLiteral("reporthost1");
        state.LoginUserName = Q("王医生");
        state.LoginUserCode = QStringLiteral("U07");
        state.LoginDevice = QStringLiteral("CT1");
        state.LoginDateText = Q("2026年12月14日");
        // The report folder made above, with a trailing slash so exam number + ".rep" is appended
        // straight on.
        state.ReportFilePrefix = folder.filePath(QStringLiteral("report/"));
        HostedControls controls;
        controls.record = &record;
        logic = std::make_unique<MainWindowLogic>(state, corvina, face, controls);
        desk = std::make_unique<ReportDesk>(state, face, view, link, controls);
        // Wires the desk into the logic so commands put through Corvina1_PutCommandMessage reach
        // its handlers.
        desk->Install(*logic);
        // Reset first in TearDown so no record event reaches a destroyed desk.
        recordEvents = std::make_unique<RecordEventsConnection>(record, *desk);
        // Every test starts with tab 0 current; several check later that the desk moves to tab 1
        // and back.
        face.m_currentTab = 0;
        // The roots 1, 2 and 3 come with the desk.
        ASSERT_EQ(tree().Find(DeskTree::kWorklistRootId)->key, QStringLiteral("root2"));
    }
    void TearDown() override
    {
        recordEvents.reset();
        desk.reset();
        logic.reset();
        platform::SetProgramFolder(std::nullopt);
    }

    DeskTree& tree() { return desk->Tree(); }
    void FromLocal(std::int32_t command, const QString& text)
    {
        logic->Corvina1_PutCommandMessage(state.LocalLinkTitle, command, text);
    }
    void FromReport(std::int32_t command, const QString& text)
    {
        logic->Corvina1_PutCommandMessage(state.ReportLinkTitle, command, text);
    }
    // A worklist of rows (exam number, name, date) as the report server answers.
    void Worklist(std::initializer_list<std::array<const char*, 3>> rows)
    {
        // The click sends the request, and the rows below answer it as the report server would.
        desk->NodeClick(DeskTree::kWorklistRootId);
        for (const auto& row : rows) {
            FromReport(CMD_WORKLIST_ROW_EXAM_NO, Q(row[0]));
            FromReport(CMD_WORKLIST_ROW_NAME, Q(row[1]));
            FromReport(CMD_WORKLIST_ROW_DATE, Q(row[2]));
        }
        FromReport(CMD_WORKLIST_RUN, QString());
        // Drops the request so a test's next Take sees only what comes after the worklist.
        link.Take();
    }
    // The record the report server sends for an examination.
    void ServerRecord(const QString& examNo, const QString& name, const QString& uid)
    {
        // BEGIN and END frame the record; each field in between is CMD_REPORT_FIELD_BASE plus its
        // index.
        FromReport(CMD_REPORT_FIELDS_BEGIN, QString());
        FromReport(CMD_REPORT_FIELD_BASE + 48, examNo);
        FromReport(CMD_REPORT_FIELD_BASE + 45, name);
        FromReport(CMD_REPORT_FIELD_BASE + 6, uid);
        // Field 12 gets "印象 " plus the exam number; the writing test later finds that text in the
        // second write section.
        FromReport(CMD_REPORT_FIELD_BASE + 12, Q("印象 ") + examNo);
        FromReport(CMD_REPORT_FIELDS_END, QString());
    }
    // A local report file with these fields and lock holder.
    QString ReportFile(const QString& examNo, const QString& lock, const QString& uid = QStringLiteral("1.2.3"))
    {
        // Written with its own control so the desk's record and pages are not touched.
        CLarderCtrl other;
        other.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
        other.SetField(48, examNo);
        other.SetField(45, Q("张三"));
        other.SetField(47, QStringLiteral("P1"));
        other.SetField(6, uid);
        // Field 0 is the lock holder; the lock tests read it back after a toggle.
        other.SetField(0, lock);
        const QString path = state.ReportFilePrefix + examNo + QStringLiteral(".rep");
        EXPECT_TRUE(other.SaveRecord(path));
        return path;
    }
    // The library root expanded with patient P1 and its reports (exam number, lock, file).
    int LibraryWithReports(std::initializer_list<std::array<QString, 3>> reports)
    {
        desk->NodeClick(DeskTree::kLibraryRootId);
        FromLocal(CMD_PATIENTS_BEGIN, QString());
        FromLocal(CMD_PATIENTS_DATE, Q("张三"));
        FromLocal(CMD_PATIENTS_ROW, QStringLiteral("P1"));
        FromLocal(CMD_PATIENTS_END, QString());
        // Child 0 of the library root is the one patient P1 scripted above.
        const int patient = tree().Find(DeskTree::kLibraryRootId)->children.at(0);
        desk->NodeClick(patient);
        FromLocal(CMD_REPORTS_BEGIN, QString());
        for (const auto& r : reports) {
            FromLocal(CMD_REPORTS_TEXT1, r[0]);
            FromLocal(CMD_REPORTS_TEXT2, Q("2026年12月14日"));
            FromLocal(CMD_REPORTS_TEXT3, Q("王医生"));
            FromLocal(CMD_REPORTS_PATH, r[2]);
            // The lock goes last, because the ROW message completes the report row.
            FromLocal(CMD_REPORTS_ROW, r[1]);
        }
        FromLocal(CMD_REPORTS_END, QString());
        // Drops the patient and report requests made by the two clicks.
        link.Take();
        return patient;
    }
    std::vector<QString> Texts(int parent)
    {
        std::vector<QString> texts;
        for (int child : tree().Find(parent)->children)
            texts.push_back(tree().Find(child)->text);
        return texts;
    }

    QTemporaryDir folder;
    platform::RecordingMessageBox boxes;
    // Redirects message boxes into boxes for the fixture's lifetime; QueueReply and WhileShown on
    // boxes then shape what a box answers.
    platform::ScopedMessageBox scopedBoxes{boxes};
    WorkstationState state;
    CCorvinaCtrl corvina;
    RecordingMainWindowFace face;
    RecordingDeskView view{face};
    RecordingDeskLink link;
    CLarderCtrl larder;
    // The desk reaches the record only through this interface, while the tests read and set fields
    // through larder.
    ILarderCtrl& record{larder};
    std::unique_ptr<MainWindowLogic> logic;
    std::unique_ptr<ReportDesk> desk;
    std::unique_ptr<RecordEventsConnection> recordEvents;
};

}  // namespace

TEST_F(ReportDeskTest, WorklistRequestRepliesAndStatusLine)
{
    // Starts with a different date after the date label, so the check below shows that the click
    // replaced it with the login date.
    face.m_status = Q("注册用户：王医生  设备:CT1  日期:2026年12月13日");
    // Timed from before the request: the desk's delay starts inside NodeClick.
    QElapsedTimer late;
    // Timed from before the click because the delay starts inside NodeClick; starting the timer
    // later would undercount.
    late.start();
    desk->NodeClick(DeskTree::kWorklistRootId);
    QCoreApplication::processEvents();
    // Asserted only when the first round of events came back early enough; on a slow machine the
    // delay may already have passed.
    if (late.elapsed() < ReportDesk::kStripDisableDelayMs - 10) {
        EXPECT_TRUE(face.m_stripEnabled);  // the answer is not late yet
    }
    // Polls for up to 5 s; the 10 ms slack below allows for timer granularity.
    while (face.m_stripEnabled && late.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(face.m_stripEnabled);
    EXPECT_GE(late.elapsed(), ReportDesk::kStripDisableDelayMs - 10);
    EXPECT_EQ(face.m_status, Q("注册用户：王医生  设备:CT1  日期:2026年12月14日"));
    // The request goes whole on the report link: begin, device class, one day, the login date,
    // then run.
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_WORKLIST_BEGIN, {}},
                                              {L::Report, CMD_WORKLIST_CLASS, QStringLiteral("CT1")},
                                              {L::Report, CMD_WORKLIST_DAYS, QStringLiteral("1")},
                                              {L::Report, CMD_WORKLIST_DATE, Q("2026年12月14日")},
                                              {L::Report, CMD_WORKLIST_RUN, {}}}));
    // Rows on the wrong link are not the worklist's.
    FromLocal(CMD_WORKLIST_ROW_EXAM_NO, QStringLiteral("X"));
    // Each row is exam number, name and date; the row is the date message, after number and name.
    for (const char* exam : {"000000001_05", "000000002_17"}) {
        FromReport(CMD_WORKLIST_ROW_EXAM_NO, Q(exam));
        FromReport(CMD_WORKLIST_ROW_NAME, Q("张三"));
        FromReport(CMD_WORKLIST_ROW_DATE, Q("2026年12月14日"));
    }
    // RUN ends the answer: the strip comes back and the root expands with one child per row.
    FromReport(CMD_WORKLIST_RUN, QString());
    EXPECT_TRUE(face.m_stripEnabled);
    const DeskTree::Node* root = tree().Find(DeskTree::kWorklistRootId);
    EXPECT_TRUE(root->expanded);
    ASSERT_EQ(root->children.size(), 2u);
    // Keys number the rows in arrival order, and the text joins the three parts with the
    // enumeration comma.
    EXPECT_EQ(tree().Find(root->children[0])->key, QStringLiteral("key2 0"));
    EXPECT_EQ(tree().Find(root->children[1])->key, QStringLiteral("key2 1"));
    EXPECT_EQ(tree().Find(root->children[1])->text, Q("000000002_17、张三、2026年12月14日"));
    EXPECT_EQ(tree().Find(root->children[1])->image, DeskTree::kWorklistExam);
    // An answer that ends before it is late leaves the strip enabled.
    desk->RequestDayWorklist(Q("2026年12月14日"));
    FromReport(CMD_WORKLIST_RUN, QString());
    // Waits past the delay by 50 ms, long enough for a pending disable to have fired.
    QTest::qWait(ReportDesk::kStripDisableDelayMs + 50);
    EXPECT_TRUE(face.m_stripEnabled);
    // A status line without the date label takes the date at its end.
    face.m_status = Q("状态");
    desk->RequestDayWorklist(Q("2026年12月15日"));
    // With no date label to replace, the requested date is appended to the whole status text.
    EXPECT_EQ(face.m_status, Q("状态2026年12月15日"));
}

TEST_F(ReportDeskTest, AnEmptyWorklistStillExpandsItsRootAndCollapsesTheLibrary)
{
    // The library is expanded first so the test can see the worklist answer collapse it and drop
    // its patients.
    const int patient = LibraryWithReports({});
    ASSERT_NE(tree().Find(patient), nullptr);
    // A value left in the record shows that the empty answer clears it as well.
    larder.SetField(45, Q("残留"));
    Worklist({});
    EXPECT_TRUE(tree().Find(DeskTree::kWorklistRootId)->expanded);
    EXPECT_FALSE(tree().Find(DeskTree::kLibraryRootId)->expanded);
    EXPECT_FALSE(tree().HasChildren(DeskTree::kLibraryRootId));
    EXPECT_EQ(larder.GetValue(QString(), 45), QString());  // the record was cleared
}

TEST_F(ReportDeskTest, PatientsAndReportsOfTheLibrary)
{
    desk->NodeClick(DeskTree::kLibraryRootId);
    // The patients request asks for the login date; the END message carries the text the test
    // pins.
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_PATIENTS_BEGIN, {}},
                                              {L::Local, CMD_PATIENTS_DATE, Q("2026年12月14日")},
                                              {L::Local, CMD_PATIENTS_END, QStringLiteral("7")}}));
    // A patient is a DATE message with the name, then a ROW message with the identifier, and the
    // ROW completes it.
    FromLocal(CMD_PATIENTS_BEGIN, QString());
    FromLocal(CMD_PATIENTS_DATE, Q("张三"));
    FromLocal(CMD_PATIENTS_ROW, QStringLiteral("P1"));
    FromLocal(CMD_PATIENTS_DATE, Q("无号"));
    FromLocal(CMD_PATIENTS_ROW, QString());  // no ID: the text starts with its comma
    FromLocal(CMD_PATIENTS_END, QString());
    // The text is identifier, comma, name, so a missing identifier leaves the text starting with
    // the comma.
    EXPECT_EQ(Texts(DeskTree::kLibraryRootId), (std::vector<QString>{Q("P1、张三"), Q("、无号")}));
    const int patient = tree().Find(DeskTree::kLibraryRootId)->children[0];
    // The key is "root1" followed by the patient's text.
    EXPECT_EQ(tree().Find(patient)->key, Q("root1P1、张三"));
    // A patient without an identifier is never asked for its reports.
    desk->NodeClick(tree().Find(DeskTree::kLibraryRootId)->children[1]);
    EXPECT_TRUE(link.Take().empty());
    desk->NodeClick(patient);
    // The reports request names the patient's identifier in its END message.
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_REPORTS_BEGIN, {}},
                                              {L::Local, CMD_REPORTS_END, QStringLiteral("P1")}}));
    FromLocal(CMD_REPORTS_BEGIN, QString());
    // Two rows that differ only in the lock: "NULL" gives the plain report image, a holder's code
    // gives the locked image.
    for (const char* lock : {"NULL", "U09"}) {
        FromLocal(CMD_REPORTS_TEXT1, QStringLiteral("E1"));
        FromLocal(CMD_REPORTS_TEXT2, Q("2026年12月14日"));
        FromLocal(CMD_REPORTS_TEXT3, Q("王医生"));
        FromLocal(CMD_REPORTS_PATH, QStringLiteral("/r/E1.rep"));
        FromLocal(CMD_REPORTS_ROW, Q(lock));
    }
    FromLocal(CMD_REPORTS_END, QString());
    const auto& reports = tree().Find(patient)->children;
    ASSERT_EQ(reports.size(), 2u);
    // A report key is a space, the row index, "::" and the file path.
    EXPECT_EQ(tree().Find(reports[0])->key, QStringLiteral(" 0::/r/E1.rep"));
    EXPECT_EQ(tree().Find(reports[0])->image, DeskTree::kReport);
    EXPECT_EQ(tree().Find(reports[1])->image, DeskTree::kLockedReport);
    EXPECT_EQ(tree().Find(reports[1])->text, Q("E1、2026年12月14日、王医生"));
    EXPECT_TRUE(tree().Find(patient)->expanded);
}

TEST_F(ReportDeskTest, LockHoldersDecideWhetherALibraryReportOpens)
{
    // The lock holder written into the report file; the row message always says "NULL", so the
    // decision comes from the file and not from the tree row.
    const struct {
        const char* holder;
        bool opens;
    } cases[] = {{"NULL", true}, {"U07", true}, {"U09", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        const QString path = ReportFile(QStringLiteral("E1"), Q(c.holder));
        const int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), path}}});
        boxes.Clear();
        state.LibraryReportOpen = 0;
        desk->NodeClick(tree().Find(patient)->children.at(0));
        if (c.opens) {
            EXPECT_TRUE(boxes.Texts().isEmpty());
            EXPECT_EQ(state.LibraryReportOpen, 1);
            EXPECT_EQ(state.CurrentExamNo, QStringLiteral("E1"));
            EXPECT_TRUE(tree().Find(patient)->expanded);
            EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
        } else {
            // The refusal box names the holding user's code, and the record is not loaded: field
            // 48 stays empty.
            EXPECT_EQ(boxes.Texts(), QStringList{Q("报告被用户U09锁定！！！")});
            EXPECT_EQ(state.LibraryReportOpen, 0);
            EXPECT_FALSE(tree().Find(patient)->expanded);
            EXPECT_FALSE(tree().HasChildren(patient));
            EXPECT_EQ(larder.GetValue(QString(), 48), QString());
        }
        // Collapsing the library resets the tree, so the next case expands it afresh.
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, ALibraryReportWithoutStudyAsksTheServerForIt)
{
    // An empty study UID against a known one: each case decides which tabs are enabled and whether
    // the server is asked.
    for (const char* uid : {"", "1.2.840.1"}) {
        SCOPED_TRACE(uid);
        const QString path = ReportFile(QStringLiteral("E2"), QStringLiteral("NULL"), Q(uid));
        const int patient = LibraryWithReports({{{QStringLiteral("E2"), QStringLiteral("NULL"), path}}});
        desk->NodeClick(tree().Find(patient)->children.at(0));
        const bool none = QString(Q(uid)).isEmpty();
        EXPECT_EQ(face.m_tabs[5], none);
        EXPECT_EQ(face.m_tabs[3], !none);
        EXPECT_TRUE(face.m_tabs[2]);
        // The fetch names the exam number as field 1 in a BEGIN/END frame on the report link.
        const std::vector<Sent> fetch{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                      {L::Report, CMD_REPORT_FIELD_BASE + 1, QStringLiteral("E2")},
                                      {L::Report, CMD_REPORT_FIELDS_END, {}}};
        // A report with a study UID sends nothing.
        EXPECT_EQ(link.Take(), none ? fetch : std::vector<Sent>{});
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, MenuDeleteAndLockActOnTheSelectedNode)
{
    const QString first = ReportFile(QStringLiteral("E1"), QStringLiteral("NULL"));
    const QString second = ReportFile(QStringLiteral("E2"), QStringLiteral("NULL"));
    int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), first}},
                                      {{QStringLiteral("E2"), QStringLiteral("NULL"), second}}});
    // The menu by the selected node's image.
    tree().Select(patient);
    desk->RightClick();
    ASSERT_TRUE(view.m_menu);
    EXPECT_TRUE(view.m_menu->deletePatient);
    EXPECT_FALSE(view.m_menu->deleteReport || view.m_menu->lockReport || view.m_menu->transferReport);
    const int e1 = tree().Find(patient)->children[0];
    const int e2 = tree().Find(patient)->children[1];
    tree().Select(e2);
    desk->RightClick();
    // A report node offers delete, lock and transfer, and not deleting the patient.
    EXPECT_TRUE(view.m_menu->deleteReport && view.m_menu->lockReport && view.m_menu->transferReport);
    EXPECT_FALSE(view.m_menu->deletePatient);

    // Open E1, select E2: the lock leaves both alone; delete takes E2's number.
    desk->NodeClick(e1);
    tree().Select(e2);
    link.Take();
    // The lock acts only when the selected report is the open one, so here nothing goes out and
    // the patient stays expanded.
    desk->ToggleLock();
    EXPECT_TRUE(link.Take().empty());
    EXPECT_TRUE(tree().Find(patient)->expanded);
    desk->DeleteReport();
    // Delete takes the exam number of the selected node, not of the open one, and removes that
    // child alone.
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_REPORT, QStringLiteral("E2")}}));
    EXPECT_EQ(tree().Find(patient)->children, std::vector<int>{e1});
    // The only report left: its patient goes with it.
    tree().Select(e1);
    desk->DeleteReport();
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_REPORT, QStringLiteral("E1")}}));
    EXPECT_EQ(tree().Find(patient), nullptr);

    // Delete patient; a collapsed library root shows no menu.
    patient = LibraryWithReports({});
    tree().Select(patient);
    desk->DeletePatient();
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_PATIENT, QStringLiteral("P1")}}));
    EXPECT_EQ(tree().Find(patient), nullptr);
    // Cleared so that a menu left over from earlier cannot satisfy the final check.
    view.m_menu.reset();
    desk->Collapse(DeskTree::kLibraryRootId);
    desk->RightClick();
    EXPECT_FALSE(view.m_menu);
}

TEST_F(ReportDeskTest, LockToggleSavesSendsTheBlockAndCollapsesThePatient)
{
    const QString path = ReportFile(QStringLiteral("E1"), QStringLiteral("NULL"));
    // The file starts unlocked, so the first toggle locks it to the login user's code and the
    // second, on the same file, unlocks it to "NULL".
    for (const char* expected : {"U07", "NULL"}) {
        SCOPED_TRACE(expected);
        int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), path}}});
        const int report = tree().Find(patient)->children[0];
        desk->NodeClick(report);
        link.Take();
        desk->ToggleLock();
        EXPECT_FALSE(tree().Find(patient)->expanded);
        const std::vector<Sent> sent = link.Take();
        // The toggle sends the same 13-message block as a save: file path at 8, lock at 11, commit
        // naming the exam at 12.
        ASSERT_EQ(sent.size(), 13u);
        EXPECT_EQ(sent[8], (Sent{L::Local, CMD_META_FILE, path}));
        EXPECT_EQ(sent[11], (Sent{L::Local, CMD_META_LOCK, Q(expected)}));
        EXPECT_EQ(sent[12], (Sent{L::Local, CMD_REPORT_META_COMMIT, QStringLiteral("E1")}));
        CLarderCtrl reread;
        reread.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
        ASSERT_TRUE(reread.LoadRecord(path));
        EXPECT_EQ(reread.GetValue(QString(), 0), Q(expected));
        // Field 8 is set to the login user's name when the toggle saves the file.
        EXPECT_EQ(reread.GetValue(QString(), 8), Q("王医生"));
        // The peer's "1" and then the server's confirmation end the hand-over, so the next round
        // starts with none pending.
        FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
        FromReport(CMD_REPORT_SAVED, QString());
        link.Take();
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, WritingFillsTheWritePagesAndSavingHandsOverWhatWasSaved)
{
    Worklist({{"000000001_05", "张三", "2026年12月14日"}, {"000000002_17", "李四", "2026年12月14日"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    EXPECT_EQ(link.m_flushed, 3u);  // the request leaves before the click's repaint
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                              {L::Report, CMD_REPORT_FIELD_BASE + 1, Q("000000001_05")},
                                              {L::Report, CMD_REPORT_FIELDS_END, {}}}));
    ServerRecord(Q("000000001_05"), Q("张三"), QStringLiteral("1.2.3"));
    EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).name, Q("姓名"));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));

    // Field 0 is set so the check below shows that StartWriting writes "NULL" there.
    larder.SetField(0, QStringLiteral("U07"));
    desk->StartWriting();
    EXPECT_EQ(face.m_currentTab, 1);
    EXPECT_FALSE(face.m_tabs[0]);
    EXPECT_EQ(larder.GetValue(QString(), 0), QStringLiteral("NULL"));
    EXPECT_EQ(larder.GetValue(QString(), 8), Q("王医生"));
    // Field 9 gets today's date, formatted as MainWindowLogic::DateText formats it.
    EXPECT_EQ(larder.GetValue(QString(), 9), MainWindowLogic::DateText(QDate::currentDate()));
    const RecordPages::Pages& write = desk->Pages().Of(Side::Write);
    EXPECT_EQ(write.page, 0);
    EXPECT_EQ(write.list0.at(0).value, Q("张三"));
    // The write pages hold three sections; list2 starts with the report physician, filled with the
    // login user's name.
    EXPECT_EQ(write.sections, (QStringList{Q("检查所见"), Q("诊断意见"), Q("建议")}));
    EXPECT_EQ(write.list2.at(0).name, Q("报告医生"));
    EXPECT_EQ(write.list2.at(0).value, Q("王医生"));

    // The section "诊断意见" gets the impression typed.
    desk->PageShown(Side::Write, 1);
    // Section 1 shows what ServerRecord put into field 12.
    desk->SectionShown(Side::Write, 1);
    EXPECT_EQ(write.sectionText, Q("印象 000000001_05"));
    desk->SectionTextEdited(Q("肝脏未见异常"));
    // The block leaves whole before the window turns to tab 0, and after the file is written.
    int tabAtFlush = -1;
    bool fileAtFlush = false;
    // The callback captures the tab and the file at the moment of the flush, so the asserts below
    // check order, not only the end state.
    link.onFlush = [&] {
        tabAtFlush = face.m_currentTab;
        fileAtFlush = QFile::exists(state.ReportFilePrefix + Q("000000001_05.rep"));
    };
    desk->SaveReport();
    link.onFlush = nullptr;
    EXPECT_EQ(tabAtFlush, 1);
    EXPECT_TRUE(fileAtFlush);
    EXPECT_EQ(link.m_flushed, 13u);
    const QString file = state.ReportFilePrefix + Q("000000001_05.rep");
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(face.m_currentTab, 0);
    EXPECT_TRUE(view.m_waitShown);
    std::vector<Sent> sent = link.Take();
    // The local metadata block in the order the peer receives it; indices 1, 8 and 12 are checked
    // for name, file path and exam number.
    const std::vector<std::int32_t> order{CMD_REPORT_META_BEGIN, CMD_META_NAME,        CMD_META_SEX,
                                          CMD_META_BIRTH,        CMD_META_EXAM_DATE,   CMD_META_REPORT_DATE,
                                          CMD_META_PHYSICIAN,    CMD_META_PERFORMED_BY, CMD_META_FILE,
                                          CMD_META_STUDYUID,     CMD_META_PATIENT_ID,  CMD_META_LOCK,
                                          CMD_REPORT_META_COMMIT};
    ASSERT_EQ(sent.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(sent[i].command, order[i]);
        EXPECT_EQ(sent[i].side, L::Local);
    }
    EXPECT_EQ(sent[1].text, Q("张三"));
    EXPECT_EQ(sent[8].text, file);
    EXPECT_EQ(sent[12].text, Q("000000001_05"));

    // Another examination opened before the peer's "1": the server gets the first.
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[1]);
    ServerRecord(Q("000000002_17"), Q("李四"), QStringLiteral("1.2.4"));
    link.Take();
    std::size_t worklistAtFlush = 0;
    // The worklist still has both rows when the server's block leaves, because a row goes only
    // after the server confirms.
    link.onFlush = [&] { worklistAtFlush = tree().Find(DeskTree::kWorklistRootId)->children.size(); };
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    link.onFlush = nullptr;
    EXPECT_EQ(link.m_flushed, 11u);
    EXPECT_EQ(worklistAtFlush, 2u);
    sent = link.Take();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent.front(), (Sent{L::Report, CMD_REPORT_SAVE_BEGIN, {}}));
    // The block carries the saved exam's number and the edited impression, not the exam opened
    // since.
    EXPECT_EQ(sent[1], (Sent{L::Report, CMD_REPORT_SAVE_EXAM_NO, Q("000000001_05")}));
    EXPECT_EQ(sent[4], (Sent{L::Report, CMD_REPORT_SAVE_IMPRESSION, Q("肝脏未见异常")}));
    EXPECT_EQ(sent[7], (Sent{L::Report, CMD_REPORT_SAVE_REPORT_PHYSICIAN, Q("王医生")}));
    EXPECT_EQ(sent.back(), (Sent{L::Report, CMD_REPORT_SAVE_RUN, {}}));
    // Until the server confirms, the report is not shown as saved: the wait box
    // stays and so does its worklist row; a second "1" hands nothing over again.
    EXPECT_TRUE(view.m_waitShown);
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_TRUE(link.Take().empty());
    // The server's confirmation ends the wait: the wait box goes and nothing is pending.
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_FALSE(view.m_waitShown);
    EXPECT_FALSE(desk->HandOverPending());
    // The stored examination leaves the worklist; the open one stays with its record.
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("000000002_17、李四、2026年12月14日")}));
    EXPECT_EQ(larder.GetValue(QString(), 48), Q("000000002_17"));
    // A late second "1" hands nothing over.
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(ReportDeskTest, HandOverOfTheOpenExamClearsItAndMatchesTheNumberExactly)
{
    // Exam "12" next to "123": removal matches the whole number, so "123" stays.
    Worklist({{"12", "甲", "d"}, {"123", "乙", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("12"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("123、乙、d")}));
    // The saved exam was the open one, so its record is cleared and Command9 is disabled.
    EXPECT_EQ(larder.GetValue(QString(), 48), QString());
    EXPECT_FALSE(face.ButtonEnabled(QStringLiteral("Command9")));
}

TEST_F(ReportDeskTest, AFailedSaveKeepsTheEditsOnTabOneAndSendsNothing)
{
    Worklist({{"E9", "甲", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E9"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    link.Take();
    const QString locked = folder.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // chattr +i is tried as well because a root user ignores mode bits; the probe write below
    // decides whether the folder refuses writing at all.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked});  // root ignores the mode
    if (QFile probe(locked + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
        probe.close();
        QFile::remove(probe.fileName());
        GTEST_SKIP() << "no folder here refuses writing";
    }
    // Reports now go into the unwritable folder.
    state.ReportFilePrefix = locked + QLatin1Char('/');
    desk->PageShown(Side::Write, 1);
    desk->SectionTextEdited(Q("所见文字"));
    desk->SaveReport();
    // Made writable again before the assertions, so the temporary folder can still be removed even
    // when an ASSERT stops the test early.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(Q("报告无法保存到")));
    EXPECT_EQ(face.m_currentTab, 1);
    EXPECT_TRUE(face.m_tabs[1]);
    EXPECT_FALSE(face.m_tabs[0]);
    EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q("所见文字"));
    // The edit is still in the write page and in field 13 of the record.
    EXPECT_EQ(larder.GetValue(QString(), 13), Q("所见文字"));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}

TEST_F(ReportDeskTest, AnExamNumberThatCannotNameAFileIsRefused)
{
    // Parent references, both separators and an empty number are each refused with one box, and
    // nothing is sent.
    for (const char* exam : {"../escape", "a/b", "a\\b", ""}) {
        SCOPED_TRACE(exam);
        state.LibraryReportOpen = 0;
        state.CurrentExamNo = Q(exam);
        boxes.Clear();
        desk->SaveReport();
        EXPECT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(link.Take().empty());
    }
    // The prefix is folder/report/, so "../escape" would have produced this file had it not been
    // refused.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escape.rep"))));
}

TEST_F(ReportDeskTest, PeerRefusalOrSilenceEndsTheHandOverWithAMessage)
{
    // A short wait, so the silent case ends well within the 5 s QTRY limit below.
    desk->SetHandOverWait(50);
    // Only an exam number is set: the save runs without any record opened from the tree.
    state.CurrentExamNo = QStringLiteral("E5");
    desk->SaveReport();
    link.Take();
    // A second save while the first waits is refused.
    desk->SaveReport();
    EXPECT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(link.Take().empty());
    // With no answer from the peer, the wait ends with a second box and the wait box gone.
    QTRY_VERIFY_WITH_TIMEOUT(!desk->HandOverPending(), 5000);
    EXPECT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts().back().contains(Q("只保存在本地")));
    EXPECT_FALSE(view.m_waitShown);

    desk->SaveReport();
    link.Take();
    // A "0" from the peer ends the hand-over at once with the local-database box, and nothing goes
    // to the server.
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("0"));
    EXPECT_EQ(boxes.Texts().back(), Q("无法保存报告到本地数据库！！！"));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}

// Without the report server's confirmation within the wait, the report is not
// shown as saved: the user is told, the worklist row and the open record stay,
// and the saved report becomes the examination's recovery copy. Saving it again
// once the server answers takes row and copy away.
TEST_F(ReportDeskTest, WithoutTheServersConfirmationTheRowTheRecordAndACopyStay)
{
    // A short wait, so the server's silence times out well within the QTRY limit.
    desk->SetHandOverWait(50);
    Worklist({{"E5", "张三", "d"}, {"E6", "李四", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E5"), Q("张三"), QStringLiteral("1.2.3"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    desk->SectionShown(Side::Write, 1);
    desk->SectionTextEdited(Q("肝脏未见异常"));
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    // After the peer's "1" the last message to the server is the run of the save block.
    EXPECT_EQ(link.Take().back(), (Sent{L::Report, CMD_REPORT_SAVE_RUN, {}}));
    // Saving again while the server's answer is awaited is refused.
    desk->SaveReport();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(link.Take().empty());

    // The server never confirms, so the wait runs out.
    QTRY_VERIFY_WITH_TIMEOUT(!desk->HandOverPending(), 5000);
    ASSERT_EQ(boxes.Texts().size(), 2);
    // The box names the exam the server did not confirm.
    EXPECT_TRUE(boxes.Texts()[1].contains(Q("报告服务器没有确认保存检查号“E5”"))) << boxes.Texts()[1].toStdString();
    EXPECT_FALSE(view.m_waitShown);
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    EXPECT_EQ(larder.GetValue(QString(), 48), QStringLiteral("E5"));
    // The open record keeps the typed section, and Command9 stays enabled for it.
    EXPECT_EQ(larder.GetValue(Q("诊断意见"), -1), Q("肝脏未见异常"));
    EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    // The copy is looked up in data/recovery under the program folder; field 12 of the copy holds
    // the typed impression.
    const RecoveryCopies copies(folder.filePath(QStringLiteral("data/recovery")).toStdString());
    const std::optional<std::filesystem::path> copy = copies.NewerCopyOf(QStringLiteral("E5"), QString());
    ASSERT_TRUE(copy.has_value());
    CLarderCtrl reread;
    reread.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
    ASSERT_TRUE(reread.LoadRecord(QString::fromStdString(copy->string())));
    EXPECT_EQ(reread.GetValue(QString(), 12), Q("肝脏未见异常"));
    // A confirmation nobody waits for any more changes nothing.
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(*copy));

    // Saving again with the server answering removes the row and the copy, and adds no box: the
    // count stays at 2.
    desk->StartWriting();
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("E6、李四、d")}));
    EXPECT_FALSE(std::filesystem::exists(*copy));
    EXPECT_EQ(boxes.Texts().size(), 2);
}

// A report's text goes to the report server whole, whatever its length, as long
// as one link message carries it; one the link cannot carry is named before
// anything is written, and the report stays on tab 1 as typed.
TEST_F(ReportDeskTest, ATextTheLinkCannotCarryIsNamedAtTheSaveAndKept)
{
    // Repeats one piece, so each case can state its length in characters.
    const auto repeat = [](const char* piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += Q(piece);
        return text;
    };
    struct Case {
        const char* what;
        const char* item;
        QString text;
        const char* refusal;  // what the box says, nullptr when the report goes
    };
    // The limit pinned here lies between 16384 and 16385 characters; a character outside the
    // link's set is refused by name, whatever the length.
    const Case cases[] = {
        {"a 15-character physician", "报告医生", QStringLiteral("Ramanathan K.R."), nullptr},
        {"a 300-character impression", "诊断意见", repeat("肺", 300), nullptr},
        {"an impression filling one message", "诊断意见", repeat("肺", 16384), nullptr},
        {"an impression longer than a message", "诊断意见", repeat("肺", 16385), "“诊断意见”太长"},
        {"a physician with a character the link has not", "报告医生", Q("王医生\U0001F600"), "“报告医生”含有"},
    };
    int exam = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString examNo = QStringLiteral("E%1").arg(++exam);
        state.CurrentExamNo = examNo;
        state.LibraryReportOpen = 0;
        // The record needs the exam number, because the report file is named after it.
        larder.SetField(48, examNo);
        desk->StartWriting();
        // Writes the item straight into the record, so the save sees the text without going
        // through the pages.
        larder.SetItemValue(larder.ItemIndex(Q(c.item)), -1, c.text);
        boxes.Clear();
        link.Take();
        desk->SaveReport();
        const QString file = state.ReportFilePrefix + examNo + QStringLiteral(".rep");
        if (c.refusal) {
            ASSERT_EQ(boxes.Texts().size(), 1);
            EXPECT_TRUE(boxes.Texts()[0].contains(Q(c.refusal))) << boxes.Texts()[0].toStdString();
            EXPECT_TRUE(link.Take().empty());
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_EQ(face.m_currentTab, 1);
            EXPECT_EQ(larder.GetValue(Q(c.item), -1), c.text);
            // Leaves the refused report so the next case starts writing afresh.
            desk->Discard();
            continue;
        }
        EXPECT_TRUE(boxes.Texts().isEmpty());
        link.Take();
        FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
        const std::vector<Sent> sent = link.Take();
        // The physician item goes out as the report-physician command, the impression item as the
        // impression command.
        const std::int32_t command = QString::fromUtf8(c.item) == Q("报告医生") ? CMD_REPORT_SAVE_REPORT_PHYSICIAN
                                                                               : CMD_REPORT_SAVE_IMPRESSION;
        // The exact text must be among the sent messages, not truncated or split.
        EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{L::Report, command, c.text}), sent.end());
        FromReport(CMD_REPORT_SAVED, QString());
        EXPECT_FALSE(desk->HandOverPending());
    }
}

TEST_F(ReportDeskTest, PhysicianCarriesTheSecondSignature)
{
    state.CurrentExamNo = QStringLiteral("E6");
    // Fields 8 and 15 are joined with the enumeration comma into the physician message at index 6
    // of the block.
    larder.SetField(8, Q("王医生"));
    larder.SetField(15, Q("李主任"));
    desk->SaveReport();
    const std::vector<Sent> sent = link.Take();
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent[6], (Sent{L::Local, CMD_META_PHYSICIAN, Q("王医生、李主任")}));
}

TEST_F(ReportDeskTest, LibraryEntryAndValueEditorWriteIntoTheRecord)
{
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    // The chosen entry's title as the view reports it; the desk wraps it in title marks and
    // appends CRLF.
    view.m_title = Q("肝脏");
    desk->AppendLibraryEntry();
    const QString first = Q("《肝脏》\r\n");
    EXPECT_EQ(larder.GetValue(QString(), 13), first);
    desk->AppendLibraryEntry();
    // A second entry is separated from the first by two further CRLF pairs.
    EXPECT_EQ(larder.GetValue(QString(), 13), first + QStringLiteral("\r\n\r\n") + first);

    desk->PageShown(Side::Write, 2);
    // Editor rows count from 1, so row 5 is list2 index 4.
    const int row = 5;  // "阴阳性" = field 10
    ASSERT_EQ(desk->Pages().Of(Side::Write).list2.at(row - 1).name, Q("阴阳性"));
    desk->EditorClicked(row);
    EXPECT_EQ(view.m_editorRow, row);
    // Each edit writes into the record at once, with no separate commit.
    desk->EditorEdited(Q("阳"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳"));
    desk->EditorEdited(Q("阳性"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳性"));
    // An unchanged text writes nothing: a value set behind the editor's back stays.
    larder.SetField(10, Q("外部"));
    desk->EditorEdited(Q("阳性"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("外部"));
}

TEST_F(ReportDeskTest, DiscardGivesTabZeroBackAndFetchesTheWorklistReportAgain)
{
    Worklist({{"E8", "甲", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E8"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    link.Take();
    // Discarding returns to tab 0 with tabs 1 and 2 disabled, clears the record and fetches the
    // worklist exam again.
    desk->Discard();
    EXPECT_EQ(face.m_currentTab, 0);
    EXPECT_TRUE(face.m_tabs[0]);
    EXPECT_FALSE(face.m_tabs[1]);
    EXPECT_FALSE(face.m_tabs[2]);
    EXPECT_EQ(larder.GetValue(QString(), 48), QString());
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                              {L::Report, CMD_REPORT_FIELD_BASE + 1, QStringLiteral("E8")},
                                              {L::Report, CMD_REPORT_FIELDS_END, {}}}));
}

TEST_F(ReportDeskTest, ALockToggleThatCannotWriteStillCollapsesThePatient)
{
    const QString lockedDir = folder.filePath(QStringLiteral("lockedlib"));
    QDir().mkpath(lockedDir);
    state.ReportFilePrefix = lockedDir + QLatin1Char('/');
    // The file is written before the folder is made read-only; only the toggle's save has to fail.
    const QString path = ReportFile(QStringLiteral("E3"), QStringLiteral("NULL"));
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), lockedDir});
    QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile probe(lockedDir + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
        probe.close();
        QFile::remove(probe.fileName());
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), lockedDir});
        // Undone before the skip here, so the folder can be removed afterwards.
        GTEST_SKIP() << "no folder here refuses writing";
    }
    const int patient = LibraryWithReports({{{QStringLiteral("E3"), QStringLiteral("NULL"), path}}});
    desk->NodeClick(tree().Find(patient)->children.at(0));
    link.Take();
    desk->ToggleLock();
    // Writable again before the assertions so cleanup works even when one of them fails.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), lockedDir});
    EXPECT_FALSE(tree().Find(patient)->expanded);
    // The failed save still collapses the patient and drops its reports, sends nothing, and leaves
    // no hand-over pending.
    EXPECT_FALSE(tree().HasChildren(patient));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}

namespace {

// What happens to a report being written with text typed into a section.
enum class Ending { LinkLost, CloseGivenUp, CloseKeptWriting };

// Parameterised by how the writing ends; the copy check after the switch is the same for all
// three.
class TypedTextTest : public ReportDeskTest, public ::testing::WithParamInterface<Ending> {};

}  // namespace

TEST_P(TypedTextTest, TheRecoveryCopyHoldsTheSectionAsTyped)
{
    state.CurrentExamNo = QStringLiteral("E9");
    larder.SetField(48, QStringLiteral("E9"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    desk->SectionShown(Side::Write, 1);  // "诊断意见"
    desk->SectionTextEdited(Q("肝内多发小囊肿"));
    // The copy is named after the exam, inside data/recovery.
    const QString copy = folder.filePath(QStringLiteral("data/recovery/E9.rep"));

    switch (GetParam()) {
    case Ending::LinkLost:
        // Status 2 on the local link; the test then waits up to 5 s for the face to be given an
        // exit code.
        logic->Corvina1_GetCommandStatus(state.LocalLinkTitle, 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return face.m_exitCode.has_value(); }, 5000));
        break;
    case Ending::CloseGivenUp:
    case Ending::CloseKeptWriting: {
        const bool giveUp = GetParam() == Ending::CloseGivenUp;
        // Yes gives up the report, and QueryUnload then returns true; No keeps writing and cancels
        // the close.
        boxes.QueueReply(giveUp ? platform::MessageBoxResult::Yes : platform::MessageBoxResult::No);
        EXPECT_EQ(logic->QueryUnload(), giveUp);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const platform::RecordingMessageBox::Shown asked = boxes.Boxes()[0];
        EXPECT_TRUE(asked.text.contains(Q("放弃保存"))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(copy)) << asked.text.toStdString();
        // The question names the copy's path and has exactly Yes and No buttons.
        EXPECT_EQ(asked.style & platform::MessageBoxStyle::kButtonsMask, platform::MessageBoxStyle::kYesNo);
        // Kept writing: still on tab 1 with the text.
        if (!giveUp) {
            EXPECT_EQ(state.ReportBeingWritten, 1);
            EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q("肝内多发小囊肿"));
        }
        break;
    }
    }
    // A fresh control reads the copy, so the check does not depend on the desk's record.
    CLarderCtrl reader;
    ASSERT_TRUE(reader.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
    ASSERT_TRUE(reader.LoadRecord(copy));
    EXPECT_EQ(reader.GetValue(Q("诊断意见"), -1), Q("肝内多发小囊肿"));
    EXPECT_EQ(reader.GetValue(QString(), 48), QStringLiteral("E9"));
}

INSTANTIATE_TEST_SUITE_P(Endings, TypedTextTest,
                         ::testing::Values(Ending::LinkLost, Ending::CloseGivenUp, Ending::CloseKeptWriting));

namespace {

// A recovery copy of examination E5's report met when that report is opened again:
// from the worklist (the server's record) or from the library (a saved report file).
enum class OpenedFrom { Worklist, Library };
enum class CopyAge { None, Newer, Older };  // against the report saved at the report path

// asked says whether the offer box appears, restored whether the copy's section replaces the
// record's, and copyKept whether the copy file remains afterwards.
struct OfferCase {
    const char* what;
    OpenedFrom from;
    CopyAge copy;
    platform::MessageBoxResult answer;
    bool asked;
    bool restored;
    bool copyKept;
};

// gtest prints a parameter through PrintTo, so a failing case is named by its what text.
void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.what; }

class RecoveryOfferTest : public ReportDeskTest, public ::testing::WithParamInterface<OfferCase> {
protected:
    static constexpr const char* kExam = "E5";
    QString CopyPath() { return folder.filePath(QStringLiteral("data/recovery/E5.rep")); }
    // The copy: the record of E5 (its study known) with its section "诊断意见" as typed.
    void WriteCopy()
    {
        CLarderCtrl other;
        ASSERT_TRUE(other.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
        other.SetField(48, QString::fromLatin1(kExam));
        other.SetField(45, Q("张三"));
        other.SetField(6, QStringLiteral("1.2.3"));
        other.SetField(0, QStringLiteral("NULL"));
        // The copy's section text differs from what ServerRecord and ReportFile produce, so a
        // restore can be told apart.
        other.SetItemValue(other.ItemIndex(Q("诊断意见")), -1, Q("副本中已写的诊断"));
        QDir().mkpath(folder.filePath(QStringLiteral("data/recovery")));
        ASSERT_TRUE(other.SaveRecord(CopyPath()));
    }
    static void SetAge(const QString& file, std::chrono::minutes age)
    {
        // Backdates the modification time by the given age, so copy and report can be ordered
        // without sleeping.
        std::filesystem::last_write_time(file.toStdString(), std::filesystem::file_time_type::clock::now() - age);
    }
    // The user reads each box for longer than the desk waits before it disables the
    // strip for an answer that is late: the box's event loop runs timers and
    // queued calls as a real box's does.
    void ReadEachBoxAWhile()
    {
        boxes.WhileShown([] { QTest::qWait(ReportDesk::kStripDisableDelayMs * 3); });
    }
    // The event loop runs until `shown` boxes were shown (the question comes once
    // the event that opened the report has been handled), then past the desk's
    // delayed strip disable, so that one left behind would have struck.
    void LetTheQuestionCome(std::size_t shown)
    {
        // Polls for up to 10 s for the expected boxes, then waits twice the strip delay so that a
        // disable left pending would have struck.
        QElapsedTimer waited;
        waited.start();
        while (boxes.Boxes().size() < shown && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(ReportDesk::kStripDisableDelayMs * 2);
    }
};

}  // namespace

// "是" takes the copy's text in place of the opened record's (the copy stays until
// the report is saved); "否" keeps the opened record and removes the copy; a copy
// no newer than the report saved at the report's path is not offered.
TEST_P(RecoveryOfferTest, ANewerCopyIsOfferedWhenItsReportOpensAgain)
{
    const OfferCase& c = GetParam();
    const QString exam = QString::fromLatin1(kExam);
    const QString saved = state.ReportFilePrefix + exam + QStringLiteral(".rep");
    // The library opens a saved report; the worklist's exam has one saved only
    // where the copy is to be older than it.
    if (c.from == OpenedFrom::Library || c.copy == CopyAge::Older)
        ReportFile(exam, QStringLiteral("NULL"));
    if (c.copy != CopyAge::None) {
        WriteCopy();
        // For a newer copy, a saved report is backdated by an hour.
        if (c.copy == CopyAge::Newer && QFile::exists(saved))
            SetAge(saved, std::chrono::minutes(60));
        // For an older copy, the copy itself is backdated by an hour.
        if (c.copy == CopyAge::Older)
            SetAge(CopyPath(), std::chrono::minutes(60));
    }
    // Queued before the opening, since the box can appear while the opening's events are
    // processed.
    boxes.QueueReply(c.answer);
    ReadEachBoxAWhile();
    if (c.from == OpenedFrom::Worklist) {
        Worklist({{kExam, "张三", "2026年12月14日"}});
        desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
        ServerRecord(exam, Q("张三"), QStringLiteral("1.2.3"));
    } else {
        const int patient = LibraryWithReports({{{exam, QStringLiteral("NULL"), saved}}});
        desk->NodeClick(tree().Find(patient)->children.at(0));
        EXPECT_EQ(state.LibraryReportOpen, 1);
    }
    LetTheQuestionCome(c.asked ? 1u : 0u);

    ASSERT_EQ(boxes.Boxes().size(), c.asked ? 1u : 0u);
    // Whatever the answer, the window is the user's again: the strip is enabled.
    EXPECT_TRUE(face.TabStripEnabled());
    if (c.asked) {
        const platform::RecordingMessageBox::Shown asked = boxes.Boxes()[0];
        EXPECT_EQ(asked.caption, QStringLiteral("Merevane"));
        EXPECT_EQ(asked.style & platform::MessageBoxStyle::kButtonsMask, platform::MessageBoxStyle::kYesNo);
        EXPECT_TRUE(asked.text.contains(Q("检查号“E5”的报告有一份"))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(CopyPath())) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(Q("删除这份副本"))) << asked.text.toStdString();
    }
    const QString section = larder.GetValue(Q("诊断意见"), -1);
    if (c.restored) {
        EXPECT_EQ(section, Q("副本中已写的诊断"));
    } else {
        EXPECT_NE(section, Q("副本中已写的诊断"));
    }
    EXPECT_EQ(larder.GetValue(QString(), 48), exam);
    EXPECT_EQ(state.CurrentExamNo, exam);
    // Taken keeps the copy until the report is saved, declined removes it, and a copy that is not
    // offered is left as it is.
    EXPECT_EQ(QFile::exists(CopyPath()), c.copyKept);
    // The pages show the record as it stands now.
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
    if (c.from == OpenedFrom::Worklist) {
        EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    }
}

using Answer = platform::MessageBoxResult;
INSTANTIATE_TEST_SUITE_P(
    Openings, RecoveryOfferTest,
    ::testing::Values(OfferCase{"worklist, no copy", OpenedFrom::Worklist, CopyAge::None, Answer::Yes, false, false, false},
                      OfferCase{"worklist, copy taken", OpenedFrom::Worklist, CopyAge::Newer, Answer::Yes, true, true, true},
                      OfferCase{"worklist, copy declined", OpenedFrom::Worklist, CopyAge::Newer, Answer::No, true, false,
                                false},
                      OfferCase{"worklist, report saved after the copy", OpenedFrom::Worklist, CopyAge::Older, Answer::Yes,
                                false, false, true},
                      OfferCase{"library, no copy", OpenedFrom::Library, CopyAge::None, Answer::Yes, false, false, false},
                      OfferCase{"library, copy taken", OpenedFrom::Library, CopyAge::Newer, Answer::Yes, true, true, true},
                      OfferCase{"library, copy declined", OpenedFrom::Library, CopyAge::Newer, Answer::No, true, false,
                                false},
                      OfferCase{"library, report saved after the copy", OpenedFrom::Library, CopyAge::Older, Answer::Yes,
                                false, false, true}));

// A restored copy is asked about once per opening: fetching the record again
// (放弃保存) asks nothing, opening the examination again asks again; the report
// saved, the copy is gone.
TEST_F(RecoveryOfferTest, ARestoredCopyGoesWithTheSavedReport)
{
    WriteCopy();
    boxes.QueueReply(platform::MessageBoxResult::Yes);
    Worklist({{kExam, "张三", "2026年12月14日"}});
    const int exam = tree().Find(DeskTree::kWorklistRootId)->children[0];
    desk->NodeClick(exam);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Discard fetches the record again; the second ServerRecord answers that fetch and brings no
    // new question.
    desk->StartWriting();
    desk->Discard();
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(1);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(QFile::exists(CopyPath()));

    boxes.QueueReply(platform::MessageBoxResult::Yes);
    // Clicking the exam again is a new opening, so the same copy is offered a second time.
    desk->NodeClick(exam);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(larder.GetValue(Q("诊断意见"), -1), Q("副本中已写的诊断"));

    desk->StartWriting();
    desk->SaveReport();
    EXPECT_TRUE(QFile::exists(state.ReportFilePrefix + QStringLiteral("E5.rep")));
    // The copy goes once the report server has the report.
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    // The peer's "1" alone leaves the copy; only the server's confirmation removes it.
    EXPECT_TRUE(QFile::exists(CopyPath()));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_FALSE(QFile::exists(CopyPath()));
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// A copy that cannot be read changes nothing and stays.
TEST_F(RecoveryOfferTest, AnUnreadableCopyLeavesTheOpenedReport)
{
    QDir().mkpath(folder.filePath(QStringLiteral("data/recovery")));
    QFile copy(CopyPath());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // Bytes the template cannot read as a record.
    copy.write("not a record");
    copy.close();
    boxes.QueueReply(platform::MessageBoxResult::Yes);
    Worklist({{kExam, "张三", "2026年12月14日"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    // Two boxes: the offer, answered Yes, then the message that the copy cannot be read.
    LetTheQuestionCome(2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].text.contains(Q("无法读取"))) << boxes.Boxes()[1].text.toStdString();
    // The opened record and its pages stay as the server sent them, and the copy stays on disk.
    EXPECT_EQ(larder.GetValue(QString(), 48), QString::fromLatin1(kExam));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
    EXPECT_TRUE(QFile::exists(CopyPath()));
}

TEST_F(ReportDeskTest, ClosingWithNoReportBeingWrittenAsksNothing)
{
    EXPECT_TRUE(logic->QueryUnload());
    EXPECT_TRUE(boxes.Boxes().empty());
    // No report is being written, so no recovery folder is created either.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("data/recovery"))));
}

TEST_F(ReportDeskTest, LibraryEntriesGoOnlyIntoTheSectionPageAndOnlyOnceOneWasChosen)
{
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    // Command3 is the button that adds a library entry.
    const QString button = QStringLiteral("Command3");
    // "写报告" ends on page 0: the button waits for the page of sections.
    EXPECT_FALSE(face.ButtonEnabled(button));
    struct Case {
        int page;
        const char* title;
        bool enabled;
        const char* section;  // "检查所见" after the click
        bool told;
    };
    // Each case: page shown, entry title, whether the button is enabled, the section text after
    // the click, and whether a box is shown.
    const Case cases[] = {
        {0, "肝脏", false, "", false},      // a click that reaches it anyway changes nothing
        {2, "肝脏", false, "", false},
        {1, "", true, "", true},            // no entry chosen: told, nothing added
        {1, "肝脏", true, "《肝脏》\r\n", false},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        desk->PageShown(Side::Write, c.page);
        EXPECT_EQ(face.ButtonEnabled(button), c.enabled) << c.page;
        view.m_title = Q(c.title);
        // Called even when the button is disabled, so the desk must check the page itself.
        desk->AppendLibraryEntry();
        EXPECT_EQ(larder.GetValue(Q("检查所见"), -1), Q(c.section)) << c.page << c.title;
        EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q(c.section)) << c.page << c.title;
        EXPECT_EQ(boxes.Boxes().size(), c.told ? 1u : 0u) << c.page << c.title;
    }
}

TEST_F(ReportDeskTest, SectionsHoldTextWhenTheOpenOneOrAStoredOneHasAny)
{
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    EXPECT_FALSE(desk->SectionsHoldText());
    // Whitespace and line breaks alone do not count as text.
    desk->SectionTextEdited(QStringLiteral(" \r\n"));
    EXPECT_FALSE(desk->SectionsHoldText());
    desk->SectionTextEdited(Q("所见"));
    EXPECT_TRUE(desk->SectionsHoldText());
    // Switching section stores the open text into its section, and a stored section with text
    // still counts.
    desk->SectionShown(Side::Write, 2);  // stored into "检查所见"; "建议" is empty
    EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, QString());
    EXPECT_TRUE(desk->SectionsHoldText());
}

TEST_F(ReportDeskTest, PrintingTellsWhyNothingCameAndOffersAPdfFileWithoutAPrinter)
{
    struct Case {
        bool hasPrinter;
        std::optional<QString> file;  // the user's choice of PDF file
        bool printed;
        const char* call;             // the document's call, "" for none
        bool told;
    };
    // Each case: printer present, PDF file chosen, print success, expected format call, and
    // whether a box is shown.
    const Case cases[] = {
        {true, std::nullopt, true, "PrintReport(-1)", false},
        {true, std::nullopt, false, "PrintReport(-1)", true},
        {false, Q("/tmp/r.pdf"), true, "PrintReportToFile(/tmp/r.pdf)", false},
        {false, Q("/tmp/r.pdf"), false, "PrintReportToFile(/tmp/r.pdf)", true},
        {false, std::nullopt, true, "", false},  // the choice given up
    };
    for (const Case& c : cases) {
        // Each case gets its own format control and view, so calls and PDF questions do not carry
        // over.
        RecordingReportFormatControl format;
        format.m_hasPrintTarget = c.hasPrinter;
        format.m_printed = c.printed;
        HostedControls controls;
        controls.record = &record;
        controls.reportFormat = &format;
        RecordingDeskView printView{face};
        printView.m_pdfFile = c.file;
        // This desk is not installed into the logic; Print needs only the hosted format control
        // and the view.
        ReportDesk printing(state, face, printView, link, controls);
        boxes.Clear();
        printing.Print();
        // The PDF file is asked for only when there is no printer.
        EXPECT_EQ(printView.m_pdfAsked, c.hasPrinter ? 0 : 1);
        EXPECT_EQ(format.Calls(), *c.call ? QStringList{Q(c.call)} : QStringList()) << c.hasPrinter << c.printed;
        // A failed print shows exactly one box; giving up the file choice prints nothing and shows
        // none.
        EXPECT_EQ(boxes.Boxes().size(), c.told ? 1u : 0u) << c.hasPrinter << c.printed;
    }
}
