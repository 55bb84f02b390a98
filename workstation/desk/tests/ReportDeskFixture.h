/*
 * Runs the report desk in a gtest fixture against a real record control, with recording doubles
 * for the face, the view and the link. The record's demo data is generated by a Python script into
 * a temporary folder that also serves as the program folder. SetUp fills the workstation state,
 * builds the main window logic, installs the desk into it and connects record events to the desk;
 * TearDown destroys them in reverse order. Tests reach the desk's reply handlers by putting
 * commands through the logic under the local or the report link title. The helpers script typical
 * answer sequences and drain the recording link, so later assertions see only what follows.
 */
#pragma once
// The report desk's test fixture: the desk against the real record control (Larder,
// demo item definitions) with a recording face, view and link, wired into the main
// window's dispatch table; helpers that play the report server's and the local
// peer's answers and make report files.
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
#include "platform/loop/PumpingWait.h"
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

// Builds the QString explicitly from UTF-8; the tests pass non-ASCII names, dates and message
// texts through it.
inline QString Q(const char* text) { return QString::fromUtf8(text); }

class ReportDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later path hangs off the temporary folder, so the setup stops here when it could
        // not be made.
        ASSERT_TRUE(folder.isValid());
        platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
        QProcess script;
        // The script is named by REPORT_DEMO_SCRIPT and writes the demo data under data/ in the
        // temporary folder, including the value template loaded below.
        script.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath(QStringLiteral("data"))});
        ASSERT_TRUE(script.waitForFinished(30000));
        // On failure the assertion message carries the script's standard error, so a broken
        // demo-data step shows why.
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        // The fixture's record control needs this template before any field can be set or read;
        // ReportFile and the tests' rereads load the same file.
        ASSERT_TRUE(larder.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
        QDir(folder.path()).mkpath(QStringLiteral("report"));
        // Tests compare outgoing messages against these values: the two titles decide which side
        // FromLocal and FromReport speak for, U07 is the lock holder a library report still opens
        // for, and device and date text go into the worklist request.
        state.LocalLinkTitle = QStringLiteral("localhost1");
        state.ReportLinkTitle = QStringLiteral("reporthost1");
        state.LoginUserName = Q("王医生");
        state.LoginUserCode = QStringLiteral("U07");
        state.LoginDevice = QStringLiteral("CT1");
        state.LoginDateText = Q("2026年12月14日");
        // Ends in a slash, so prefix + exam number + ".rep" names a file inside the report folder,
        // as ReportFile builds it.
        state.ReportFilePrefix = folder.filePath(QStringLiteral("report/"));
        // Only the record control is hosted here; a test that needs a report format control builds
        // its own set and its own desk.
        HostedControls controls;
        controls.record = &record;
        logic = std::make_unique<MainWindowLogic>(state, corvina, face, controls);
        desk = std::make_unique<ReportDesk>(state, face, view, link, controls);
        // Must come before any FromLocal or FromReport, because the commands reach the desk only
        // through the logic it is installed into.
        desk->Install(*logic);
        // Made last so that TearDown can reset it first, before the desk it forwards record events
        // to is gone.
        recordEvents = std::make_unique<RecordEventsConnection>(record, *desk);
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
        // The title picks the link: a command put under the local title is handled as coming from
        // the local peer.
        logic->Corvina1_PutCommandMessage(state.LocalLinkTitle, command, text);
    }
    void FromReport(std::int32_t command, const QString& text)
    {
        logic->Corvina1_PutCommandMessage(state.ReportLinkTitle, command, text);
    }
    // A worklist of rows (exam number, name, date) as the report server answers.
    void Worklist(std::initializer_list<std::array<const char*, 3>> rows)
    {
        // The click makes the desk send its worklist request; the scripted rows then answer it,
        // and Take drops the request so callers start with an empty link.
        desk->NodeClick(DeskTree::kWorklistRootId);
        for (const auto& row : rows) {
            FromReport(CMD_WORKLIST_ROW_EXAM_NO, Q(row[0]));
            FromReport(CMD_WORKLIST_ROW_NAME, Q(row[1]));
            FromReport(CMD_WORKLIST_ROW_DATE, Q(row[2]));
        }
        // RUN closes the answer; an empty row list still ends it, so callers can pass {}.
        FromReport(CMD_WORKLIST_RUN, QString());
        link.Take();
    }
    // The record the report server sends for an examination.
    void ServerRecord(const QString& examNo, const QString& name, const QString& uid)
    {
        // A field command is CMD_REPORT_FIELD_BASE plus a record field index; tests read indices
        // 48, 45, 6 and 12 back from the record after this.
        FromReport(CMD_REPORT_FIELDS_BEGIN, QString());
        FromReport(CMD_REPORT_FIELD_BASE + 48, examNo);
        FromReport(CMD_REPORT_FIELD_BASE + 45, name);
        FromReport(CMD_REPORT_FIELD_BASE + 6, uid);
        FromReport(CMD_REPORT_FIELD_BASE + 12, Q("印象 ") + examNo);
        FromReport(CMD_REPORT_FIELDS_END, QString());
    }
    // A local report file with these fields and lock holder.
    QString ReportFile(const QString& examNo, const QString& lock, const QString& uid = QStringLiteral("1.2.3"))
    {
        // A second control writes the file, so the desk's own record stays as it is; field 0 holds
        // the lock holder that the lock tests vary.
        CLarderCtrl other;
        other.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
        other.SetField(48, examNo);
        other.SetField(45, Q("张三"));
        other.SetField(47, QStringLiteral("P1"));
        other.SetField(6, uid);
        other.SetField(0, lock);
        const QString path = state.ReportFilePrefix + examNo + QStringLiteral(".rep");
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // yields a value.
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
        // The single scripted patient becomes child 0; at() throws if the reply produced no child.
        const int patient = tree().Find(DeskTree::kLibraryRootId)->children.at(0);
        desk->NodeClick(patient);
        FromLocal(CMD_REPORTS_BEGIN, QString());
        for (const auto& r : reports) {
            FromLocal(CMD_REPORTS_TEXT1, r[0]);
            FromLocal(CMD_REPORTS_TEXT2, Q("2026年12月14日"));
            FromLocal(CMD_REPORTS_TEXT3, Q("王医生"));
            FromLocal(CMD_REPORTS_PATH, r[2]);
            // The ROW message carries the lock and completes the row, so it comes after the row's
            // texts and path.
            FromLocal(CMD_REPORTS_ROW, r[1]);
        }
        FromLocal(CMD_REPORTS_END, QString());
        link.Take();
        return patient;
    }
    // Child texts in tree order, which lets a test compare a whole level with one vector.
    std::vector<QString> Texts(int parent)
    {
        std::vector<QString> texts;
        for (int child : tree().Find(parent)->children)
            texts.push_back(tree().Find(child)->text);
        return texts;
    }

    // Members are destroyed in reverse order: the three unique_ptrs are already reset in TearDown,
    // then the record reference, the controls, the state and finally the folder.
    QTemporaryDir folder;
    platform::RecordingMessageBox boxes;
    // Declared after boxes so that message boxes shown for the fixture's lifetime are recorded in
    // boxes.
    platform::ScopedMessageBox scopedBoxes{boxes};
    WorkstationState state;
    CCorvinaCtrl corvina;
    RecordingMainWindowFace face;
    // Takes the face, so face has to be declared above it.
    RecordingDeskView view{face};
    RecordingDeskLink link;
    CLarderCtrl larder;
    // The desk and the event connection see the record only through this interface; tests use
    // larder directly to set and read fields.
    ILarderCtrl& record{larder};
    std::unique_ptr<MainWindowLogic> logic;
    std::unique_ptr<ReportDesk> desk;
    std::unique_ptr<RecordEventsConnection> recordEvents;
};
