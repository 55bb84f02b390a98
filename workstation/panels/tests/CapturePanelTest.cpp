/*
 * Unit tests for CapturePanel against PanelFixture's recording doubles. Each test case builds a
 * fresh CapturePanelFixture, drives one of the panel's Grapnel1_ handlers, and checks what reached
 * the panel face, the links, the record, the capture control and the main window face. The fixture
 * feeds ShowMainTab and ShowExamSheet back into the face's tab and the state's sheet flag, so the
 * panel sees the results of its own calls. Its tab-switch hook records the previous tab and then
 * runs a real TabSwitch.
 */
#include "workstation/panels/CapturePanel.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "platform/loop/RecordingMessageBox.h"

namespace {

struct CapturePanelFixture : PanelFixture {
    CapturePanelFixture()
    {
        // Moves the face's current tab the way the real main window would when a tab is shown.
        panel.onShowMainTab = [this](int tab) { face.m_currentTab = tab; };
        // Marks the sheet open, so a later CallAPI 1 takes the sheet-already-open path.
        panel.onExamSheetShown = [this] { state.ExamSheetOpen = 1; };
        CapturePanel::Hooks hooks;
        // The tab switch runs with the previous tab, after that tab has been recorded for the
        // test's checks.
        hooks.tabSwitch = [this](int previous) { switches << previous; tabs.SSTab1_Click(previous); };
        capturePanel = std::make_unique<CapturePanel>(state, face, panel, controls, link, hooks);
        // Every test case starts on tab 5, the tab the close and save cases expect to leave.
        face.m_currentTab = 5;
    }
    TabSwitch tabs{state, face, panel, controls, palette, link, QStringLiteral("/prog"), {}};
    std::unique_ptr<CapturePanel> capturePanel;
    QList<int> switches;
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scopedBox{box};
};

// The first CallAPI 1 shows the sheet, and the hook sets ExamSheetOpen, so the second call only
// beeps. The 5 and 6 in the first call make no visible difference.
TEST(CapturePanel, CallApiOneShowsTheExamSheetOnceThenBeeps)
{
    CapturePanelFixture f;
    f.capturePanel->Grapnel1_CallAPI(3, 0, 0);  // a save's stamping began: nothing
    EXPECT_TRUE(f.panel.Calls().isEmpty());
    f.capturePanel->Grapnel1_CallAPI(1, 5, 6);
    f.capturePanel->Grapnel1_CallAPI(1, 0, 0);
    EXPECT_EQ(f.panel.Calls(), QStringList({"ShowExamSheet()"}));
    EXPECT_EQ(f.box.Beeps().size(), 1u);
}

// EvenParam by the exam sheet's state: what reaches the sheet, the record and the links.
TEST(CapturePanel, EvenParamTable)
{
    struct Case {
        bool sheetOpen;
        std::int32_t command;
        const char* text;
        QStringList panel;
        QStringList link;
        QStringList record;
    } cases[] = {
        {true, 900, "张三", {"SetExamText(0,张三)"}, {}, {}},
        {true, 903, "x", {"SetExamText(3,x)"}, {}, {}},
        {true, 904, "x", {}, {}, {}},
        {true, 1024, "S2", {"AddExamSeries(S2)"}, {}, {}},
        {true, 1502, "desc", {"SetExamText(4,desc)"}, {}, {}},
        {true, 1503, "1.2.840.10008.1.2", {"ChooseExamCompression(0)"}, {}, {}},
        {true, 1503, "1.2.840.10008.1.2.4.50", {"ChooseExamCompression(2)"}, {}, {}},
        {true, 1515, "E1", {}, {}, {}},
        {true, 1514, "1.2.3", {}, {}, {}},
        {true, 48, "E1", {}, {}, {}},
        {false, 1503, "1.2.840.10008.1.2", {}, {}, {}},
        {false, 900, "x", {}, {}, {}},
        {false, 1514, "1.2.3", {}, {}, {"SetField(6,1.2.3)"}},
        {false, 1515, "E1", {}, {"Text(report::ws,2200,)", "Text(report::ws,2201,E1)"}, {}},
        {false, 1516, "1.2.3", {}, {"Text(report::ws,2202,1.2.3)"}, {}},
        {false, 1517, "CT7", {}, {"Text(report::ws,2203,CT7)"}, {}},
        {false, 1518, "demo", {}, {"Text(report::ws,2204,demo)", "Text(report::ws,2249,)"}, {}},
        {false, 1519, "x", {}, {}, {}},
    };
    // A fresh fixture per case keeps logs from carrying over. With the sheet open, 900 and 903 map
    // to text indexes 0 and 3, and 1502 maps to index 4. With the sheet closed, 1514 fills record
    // field 6, and 1515 to 1518 go to the report title as 2201 to 2204. 1515 is preceded by an
    // empty 2200, and 1518 is followed by an empty 2249. 904, 1519 and 48 change nothing in either
    // state.
    for (const Case& c : cases) {
        CapturePanelFixture f;
        f.state.ExamSheetOpen = c.sheetOpen ? 1 : 0;
        f.capturePanel->Grapnel1_EvenParam(c.command, QString::fromUtf8(c.text));
        EXPECT_EQ(f.panel.Calls(), c.panel) << c.command << " open " << c.sheetOpen;
        EXPECT_EQ(f.link.Calls(), c.link) << c.command << " open " << c.sheetOpen;
        EXPECT_EQ(f.record.Calls(), c.record) << c.command << " open " << c.sheetOpen;
    }
}

TEST(CapturePanel, SavedAndPlayedFiles)
{
    CapturePanelFixture f;
    // Each saved file goes to the local link title as command 25.
    f.capturePanel->Grapnel1_SaveFile(QStringLiteral("/img/CT/1.2.3.dcm"));
    f.capturePanel->Grapnel1_SaveFile(QString());  // still sent, with an empty text
    EXPECT_EQ(f.link.Calls(), QStringList({"Text(local::ws,25,/img/CT/1.2.3.dcm)", "Text(local::ws,25,)"}));
    // A played file goes only to the viewer.
    f.capturePanel->Grapnel1_LoadFile(QStringLiteral("/play/a.dcm"));
    EXPECT_EQ(f.viewer.Calls(), QStringList({"OpenFile(/play/a.dcm)"}));
}

// The exam sheet's save disables the tab strip; the end of the save's stamping
// run (CallAPI 3 with wparam 1) gives it back whether the study was saved or not,
// and leaves the tab and the tool as they are: a failed save is tried again from
// the capture panel, a saved one leaves the tab on SaveOK.
TEST(CapturePanel, TheEndOfEverySaveGivesTheTabStripBack)
{
    // Only index 3 with wparam 1 re-enables the strip; every other pair leaves it disabled.
    struct Case {
        std::int32_t index, wparam;
        bool stripAfter;
    } cases[] = {
        {3, 1, true},   // the run ended
        {3, 0, false},  // the run began
        {3, 2, false},
        {0, 1, false},
        {2, 1, false},
    };
    for (const Case& c : cases) {
        CapturePanelFixture f;
        // The tab and strip are set the way the exam sheet's save leaves them.
        f.face.SetTabEnabled(5, true);
        f.face.SetTabStripEnabled(false);
        f.capturePanel->Grapnel1_CallAPI(c.index, c.wparam, 0);
        EXPECT_EQ(f.face.TabStripEnabled(), c.stripAfter) << c.index << "," << c.wparam;
        EXPECT_EQ(f.face.CurrentTab(), 5) << c.index << "," << c.wparam;
        EXPECT_TRUE(f.face.TabEnabled(5)) << c.index << "," << c.wparam;
        EXPECT_TRUE(f.capture.Calls().isEmpty()) << c.index << "," << c.wparam;
        EXPECT_TRUE(f.panel.Calls().isEmpty()) << c.index << "," << c.wparam;
        EXPECT_TRUE(f.switches.isEmpty()) << c.index << "," << c.wparam;
    }
}

TEST(CapturePanel, ClosingAndSavingLeaveTheCaptureTab)
{
    struct Case {
        const char* what;
        bool saveOk;
        bool writingEnabled;
        const char* studyUid;  // record field 6, set through 1514 before
        int tabAfter;
        bool imagesEnabled;
        QStringList capture;
    } cases[] = {
        {"close to report writing", false, true, "", 1, false, {"Clear()", "CloseTools()"}},
        {"close to management when writing is disabled", false, false, "", 0, false, {"Clear()", "CloseTools()"}},
        {"a study UID from capture enables the image tab", false, true, "1.2.3", 1, true, {"Clear()", "CloseTools()"}},
        {"SaveOK enables the strip and does not close the tool", true, true, "1.2.3", 1, true, {}},
    };
    for (const Case& c : cases) {
        CapturePanelFixture f;
        // Whether tab 1 is enabled decides where closing goes: tab 1 if enabled, tab 0 if not.
        f.face.SetTabEnabled(1, c.writingEnabled);
        f.face.SetTabEnabled(3, false);
        f.face.SetTabStripEnabled(false);  // the exam sheet's save disabled it
        // An empty UID skips 1514, so CurrentStudyUID stays empty and tab 3 stays disabled.
        if (*c.studyUid)
            f.capturePanel->Grapnel1_EvenParam(1514, QString::fromLatin1(c.studyUid));
        // Only the close or save calls are left in the capture control's log.
        f.capture.ClearCalls();
        if (c.saveOk)
            f.capturePanel->Grapnel1_SaveOK();
        else
            f.capturePanel->Grapnel1_Close();
        EXPECT_EQ(f.capture.Calls(), c.capture) << c.what;
        EXPECT_EQ(f.face.CurrentTab(), c.tabAfter) << c.what;
        EXPECT_EQ(f.switches, QList<int>({5})) << c.what << ": the tab switch ran with previous tab 5";
        EXPECT_FALSE(f.face.TabEnabled(5)) << c.what;
        EXPECT_EQ(f.face.TabEnabled(3), c.imagesEnabled) << c.what;
        EXPECT_EQ(f.state.CurrentStudyUID, QString::fromLatin1(c.studyUid)) << c.what;
        // Only SaveOK gives the strip back; Close leaves it disabled.
        EXPECT_EQ(f.face.TabStripEnabled(), c.saveOk) << c.what;
    }
}

}  // namespace
