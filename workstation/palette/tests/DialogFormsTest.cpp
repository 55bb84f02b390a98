/*
 * Drives the exam sheet, send and delete dialogs as real Qt widgets against recording fakes, and
 * checks both the widgets and the WorkstationState flags each dialog sets while it is open. Every
 * dialog is built with SetCloseOnDeactivate(false) before it is shown, so focus changes during a
 * run do not close it under the assertions. Keys and clicks go through QTest, so the forms' own
 * event handling runs. The Logic() objects are called directly to stand in for events the host
 * would route. The last test opens each dialog over an owner window placed away from the screen's
 * centre and checks where the dialog lands.
 */
#include "workstation/palette/CDeleteForm.h"
#include "workstation/palette/CExamForm.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/palette/testing/RecordingExamCapture.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/panels/testing/RecordingPanelFace.h"
#include "workstation/panels/testing/RecordingPanelLink.h"
#include "workstation/testing/RecordingStudyTabs.h"
#include "workstation/testing/RecordingThumbnailStrip.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(ExamForm, EnterMovesOnWithPinyinAndTheKeysReachTheInputMethod)
{
    WorkstationState state;
    // InputMethodIndex 1 selects the second method button, checked below, so keys typed into the
    // fields reach the capture fake's input method.
    state.InputMethodIndex = 1;
    RecordingExamCapture capture;
    // One RecordingExamCapture serves as all three collaborators, so a single call log holds the
    // capture, host and input method calls in order.
    CExamForm form(state, capture, capture, capture, "/prog", nullptr);
    form.SetCloseOnDeactivate(false);
    form.LoadAndShow();
    EXPECT_TRUE(form.Method(1)->isChecked());
    // LoadAndShow marks the sheet open in the shared state, and close below must reset the flag to
    // 0.
    EXPECT_EQ(state.ExamSheetOpen, 1);

    // In "检查所见" Enter goes on to "序列描述" (enabled once a series exists) and adds no line.
    form.Logic().FillSeries(QStringLiteral("1.2.3"));
    // Choosing series 0 makes field 4 usable, so the Enter below has a field to move to.
    form.Logic().SeriesChosen(0);
    auto* findings = static_cast<QPlainTextEdit*>(form.Field(3));
    findings->setPlainText(QStringLiteral("a"));
    // With the method on, the form consumes Return: the text stays "a" and the current field goes
    // from 3 to 4.
    QTest::keyClick(findings, Qt::Key_Return);
    EXPECT_EQ(findings->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(form.Logic().CurrentField(), 4);
    // A letter the method takes does not reach the text; the word it chooses does.
    auto* part = static_cast<QLineEdit*>(form.Field(0));
    // Clearing the log leaves only the calls made by this key press and the word choice after it.
    capture.ClearCalls();
    QTest::keyClick(part, Qt::Key_F);
    // Key_F arrives as HandleKey(70), the ASCII code of 'F'.
    EXPECT_TRUE(capture.Calls().contains(QStringLiteral("HandleKey(70)")));
    EXPECT_TRUE(part->isReadOnly());
    EXPECT_EQ(part->text(), QString());
    // The chosen word is written into field 0 and is also passed to the capture control as command
    // 900 with the word as its text.
    form.Logic().WordChosen(QStringLiteral("肺"));
    EXPECT_EQ(part->text(), QStringLiteral("肺"));
    EXPECT_TRUE(capture.Calls().contains(QStringLiteral("PassCommand(900,肺)")));
    // "无" unlocks the fields; closing the sheet clears ExamSheetOpen.
    form.Method(0)->click();
    EXPECT_FALSE(part->isReadOnly());
    form.close();
    EXPECT_EQ(state.ExamSheetOpen, 0);
}

// The send dialog on the local link "local::ws", kept open when it loses activation.
class SendForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.LocalLinkTitle = QStringLiteral("local::ws");
        // Keeps the dialog open when the test takes activation away, as in the exam test.
        form.SetCloseOnDeactivate(false);
    }

    // Declared before form, so the objects passed to form outlive it: members are destroyed in
    // reverse order, form first.
    WorkstationState state;
    RecordingPanelLink link;
    CSendForm form{state, link, nullptr};
};

TEST_F(SendForm, PagesRequestTheirListsAndRowsShowInThreeColumns)
{
    // LoadAndShow with a study UID asks the link for the first page's host list; this is the first
    // Text(local::ws,11,) call checked below.
    form.LoadAndShow(QStringLiteral("1.2.3"));
    // AddRow and SetSubItem stand in for the replies, and sub-item 2 keeps its leading space as
    // given.
    form.Logic().AddRow(0, QStringLiteral("阅片室"));
    form.Logic().SetSubItem(0, 0, 1, QStringLiteral("127.0.0.1"));
    form.Logic().SetSubItem(0, 0, 2, QStringLiteral(" 104"));
    ASSERT_EQ(form.List(0)->topLevelItemCount(), 1);
    EXPECT_EQ(form.List(0)->topLevelItem(0)->text(2), QStringLiteral(" 104"));
    EXPECT_EQ(form.List(0)->headerItem()->text(1), QStringLiteral("主机名称[IP地址]"));
    // Each showing of a page issues one request: page 1 asks with "DICOM" as the third argument,
    // and page 0 asks with an empty one.
    form.Tabs()->setCurrentIndex(1);
    form.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(link.Calls(), (QStringList{QStringLiteral("Text(local::ws,11,)"), QStringLiteral("Text(local::ws,11,DICOM)"),
                                         QStringLiteral("Text(local::ws,11,)")}));
    EXPECT_EQ(form.List(0)->topLevelItemCount(), 0);  // emptied when shown again
    // The list was emptied, so no host is selected and the page's send button is off.
    EXPECT_FALSE(form.SendButton(0)->isEnabled());
    form.close();
    EXPECT_EQ(state.SendDialogOpen, 0);
}

// With no window manager there is no close box: Escape closes the dialog, wherever
// the keyboard is in it, and sends nothing.
TEST_F(SendForm, EscapeClosesIt)
{
    // Each entry pairs a page with a getter for the widget to focus, and the widget is fetched
    // only after that pass's LoadAndShow.
    const std::pair<int, std::function<QWidget*()>> holders[] = {
        {0, [&] { return form.List(0); }},
        {0, [&] { return static_cast<QWidget*>(form.Tabs()->tabBar()); }},
        {0, [&] { return static_cast<QWidget*>(form.SendButton(0)); }},
        {1, [&] { return form.List(1); }},
    };
    // Each pass reopens the dialog, so every case starts from an open dialog with a fresh row.
    for (const auto& [page, holder] : holders) {
        form.LoadAndShow(QStringLiteral("1.2.3"));
        form.Tabs()->setCurrentIndex(page);
        form.Logic().AddRow(page, QStringLiteral("阅片室"));
        form.Logic().SetSubItem(page, 0, 1, QStringLiteral("127.0.0.1"));
        form.Logic().SetSubItem(page, 0, 2, QStringLiteral("104"));
        // Selecting row 0 readies a send, so if Escape fell through to the send button it would
        // show up as a link call.
        form.Logic().ListClicked(page, 0);
        ASSERT_EQ(state.SendDialogOpen, 1);
        QWidget* focus = holder();
        focus->setFocus();
        // Cleared after the setup requests, so the check below sees only what Escape caused.
        link.ClearCalls();
        QTest::keyClick(focus, Qt::Key_Escape);
        // The class name in the failure message tells which focus holder let Escape through.
        EXPECT_FALSE(form.isVisible()) << focus->metaObject()->className();
        EXPECT_EQ(state.SendDialogOpen, 0);
        EXPECT_TRUE(link.Calls().isEmpty()) << link.Calls().join(' ').toStdString();
    }
}

TEST(DeleteForm, OffersOnlyTheStudyWithoutMarkedImages)
{
    WorkstationState state;
    RecordingPaletteViewer viewer;
    RecordingThumbnailStrip thumbnails;
    RecordingStudyTabs tabs;
    RecordingPanelFace face;
    RecordingPanelLink link;
    CDeleteForm form(state, viewer, thumbnails, tabs, face, link, nullptr);
    form.SetCloseOnDeactivate(false);
    // While viewer.info holds nothing for key {0,-1}, option 0 is disabled and option 1 is chosen
    // in its place.
    form.LoadAndShow();
    EXPECT_FALSE(form.Option(0)->isEnabled());
    EXPECT_TRUE(form.Option(1)->isChecked());
    // Once that key reports 4, reloading enables option 0 and chooses it by default.
    viewer.info[{0, -1}] = 4;
    // The options are worked out again on each LoadAndShow, so the same form is reused.
    form.LoadAndShow();
    EXPECT_TRUE(form.Option(0)->isEnabled());
    EXPECT_TRUE(form.Option(0)->isChecked());
    // OK hides the form; the test checks only visibility, not which calls followed.
    form.OkButton()->click();
    EXPECT_FALSE(form.isVisible());
}

// The exam sheet, send and delete dialogs open centred on their owner's window.
TEST(DialogForms, OpenCentredOnTheirOwner)
{
    WorkstationState state;
    RecordingExamCapture capture;
    RecordingPanelLink link;
    RecordingPaletteViewer viewer;
    RecordingThumbnailStrip thumbnails;
    RecordingStudyTabs tabs;
    RecordingPanelFace face;
    QWidget owner;
    owner.setGeometry(100, 80, 560, 420);  // off the screen's centre
    owner.show();
    // Each factory parents its dialog to owner and shows it, so placement is worked out against
    // the owner's frame.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> cases = {
        {"exam sheet",
         [&]() -> QWidget* {
             auto* form = new CExamForm(state, capture, capture, capture, "/prog", &owner);
             form->SetCloseOnDeactivate(false);
             form->LoadAndShow();
             return form;
         }},
        {"send",
         [&]() -> QWidget* {
             auto* form = new CSendForm(state, link, &owner);
             form->SetCloseOnDeactivate(false);
             form->LoadAndShow(QStringLiteral("1.2.3"));
             return form;
         }},
        {"delete",
         [&]() -> QWidget* {
             auto* form = new CDeleteForm(state, viewer, thumbnails, tabs, face, link, &owner);
             form->SetCloseOnDeactivate(false);
             form->LoadAndShow();
             return form;
         }},
    };
    for (const auto& [name, open] : cases) {
        SCOPED_TRACE(name);
        // The unique_ptr deletes each dialog at the end of its pass, and deleting a child removes
        // it from owner, so owner never deletes it a second time.
        std::unique_ptr<QWidget> form(open());
        ASSERT_TRUE(form->isVisible());
        // Frame centres are compared, window decorations included. Up to 4 pixels of Manhattan
        // distance is allowed for rounding: an offset of (2,-2) passes and (3,2) fails.
        const QPoint offset = form->frameGeometry().center() - owner.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    }
}

}  // namespace
