/*
 * Tests ExamSheetLogic without widgets, with one RecordingExamCapture serving as capture control,
 * host and input method. ExamWorld's callbacks answer each capture call by filling the sheet back,
 * the way routed events would. Each test drives the sheet through Load, field edits, key presses
 * and button clicks, then compares the recorded call list. Message boxes go to a recorder for as
 * long as the world exists, and focus and visibility are replaced by lambdas.
 */
#include "workstation/palette/ExamSheetLogic.h"
#include "workstation/palette/testing/RecordingExamCapture.h"

#include "workstation/core/WorkstationState.h"

#include "platform/loop/RecordingMessageBox.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print QString values in failure messages as quoted UTF-8 text rather than raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A capture control with a study of `count` series; the events reach the sheet as
// the main window routes them (900-903, 1024, 1502, 1503).
struct ExamWorld {
    WorkstationState state;
    RecordingExamCapture capture;
    ExamSheetLogic sheet{state, capture, capture, capture, "/prog"};
    // Descriptions and syntaxes are looked up by series index; with three entries each, a fourth
    // series gets an empty description and compression 2.
    QStringList descriptions{QStringLiteral("平扫"), QStringLiteral("增强"), QStringLiteral("延迟")};
    // Only index 0 is uncompressed; "1.2.3" matches neither constant, so it is treated as lossy.
    QStringList syntaxes{ExamSheetLogic::kUncompressed, ExamSheetLogic::kLossyJpeg, QStringLiteral("1.2.3")};
    // The series count read by the callbacks; tests set it before Load to change the study.
    int series = 3;
    std::vector<int> focused;
    platform::RecordingMessageBox box;
    // Declared after box, so the redirection it installs ends before box is destroyed.
    platform::ScopedMessageBox scoped{box};

    ExamWorld()
    {
        // Answers EvenParam by filling fields 0 to 3 as "field 0" to "field 3" and listing one
        // "1.2.9.i" entry per series.
        capture.onEvenParam = [this] {
            for (int i = 0; i < 4; ++i)
                sheet.FillText(i, QStringLiteral("field %1").arg(i));
            for (int i = 0; i < series; ++i)
                sheet.FillSeries(QStringLiteral("1.2.9.%1").arg(i));
        };
        // Answers GetSeries(i) by filling description field 4, choosing compression 0 for an
        // uncompressed syntax and 2 for any other.
        capture.onGetSeries = [this](int i) {
            sheet.FillText(4, i < descriptions.size() ? descriptions[i] : QString());
            sheet.FillCompression(i < syntaxes.size() && syntaxes[i] == ExamSheetLogic::kUncompressed ? 0 : 2);
        };
        // Answers AddSeries by growing the count and listing every series again, so one add on
        // three leaves four entries.
        capture.onAddSeries = [this] {
            ++series;
            for (int i = 0; i < series; ++i)
                sheet.FillSeries(QStringLiteral("1.2.9.%1").arg(i));
        };
        sheet.focusField = [this](int f) { focused.push_back(f); };
        // Forcing visible to true lets the logic act as if shown, with no widget.
        sheet.visible = [] { return true; };
    }
};

TEST(ExamSheet, LoadFillsFromTheCaptureControlWithoutSaving)
{
    ExamWorld w;
    w.sheet.Load();
    EXPECT_EQ(w.state.ExamSheetOpen, 1);
    // Load makes only reads: no SaveSeries or PassCommand appears.
    EXPECT_EQ(w.capture.Calls(), (QStringList{QStringLiteral("EvenParam()"), QStringLiteral("GetSeries(0)")}));
    EXPECT_EQ(w.sheet.Text(3), QStringLiteral("field 3"));
    EXPECT_EQ(w.sheet.Text(4), QStringLiteral("平扫"));
    EXPECT_TRUE(w.sheet.DescriptionEnabled());
    EXPECT_EQ(w.sheet.SelectedSeries(), 0);

    // Choosing a lossy series after an uncompressed one saves nothing either.
    w.capture.ClearCalls();
    w.sheet.SeriesChosen(2);
    EXPECT_EQ(w.capture.Calls(), QStringList{QStringLiteral("GetSeries(2)")});
    EXPECT_EQ(w.sheet.Compression(), 2);  // "1.2.3" is not uncompressed
    EXPECT_EQ(w.sheet.Text(4), QStringLiteral("延迟"));

    // "新序列" on three series selects the fourth.
    w.capture.ClearCalls();
    w.sheet.Command1_Click();
    EXPECT_EQ(w.sheet.Series().size(), 4);
    EXPECT_EQ(w.sheet.SelectedSeries(), 3);
    // The add is followed by a read of the new series, index 3.
    EXPECT_EQ(w.capture.Calls(), (QStringList{QStringLiteral("AddSeries()"), QStringLiteral("GetSeries(3)")}));
    w.sheet.Unload();
    EXPECT_EQ(w.state.ExamSheetOpen, 0);
}

TEST(ExamSheet, TypingSavesAtOnce)
{
    ExamWorld w;
    w.sheet.Load();
    w.capture.ClearCalls();
    w.sheet.TextChanged(1, QStringLiteral("CT平扫"));
    w.sheet.TextChanged(4, QStringLiteral("薄层"));
    // Series 0 set compression 0, so the first SaveSeries carries the kUncompressed UID. Option 2
    // then saves with the kLossyJpeg UID, and option 0 switches back.
    w.sheet.Option1_Click(2);
    w.sheet.Option1_Click(1);  // lossless: never chosen
    w.sheet.Option1_Click(0);
    // Field 1 reaches the control as PassCommand 901 with its text.
    EXPECT_EQ(w.capture.Calls(),
              (QStringList{QStringLiteral("PassCommand(901,CT平扫)"),
                           QStringLiteral("SaveSeries(1.2.840.10008.1.2,薄层)"),
                           QStringLiteral("SaveSeries(1.2.840.10008.1.2.4.50,薄层)"),
                           QStringLiteral("SaveSeries(1.2.840.10008.1.2,薄层)")}));
}

TEST(ExamSheet, AStudyWithoutSeries)
{
    ExamWorld w;
    // With no series listed, the description field is disabled and edits to it make no call.
    w.series = 0;
    w.sheet.Load();
    EXPECT_FALSE(w.sheet.DescriptionEnabled());
    w.capture.ClearCalls();
    w.sheet.TextChanged(4, QStringLiteral("x"));
    EXPECT_TRUE(w.capture.Calls().isEmpty());
    w.sheet.Option1_Click(2);  // still goes to the control, which has no current series
    EXPECT_EQ(w.capture.Calls(), QStringList{QStringLiteral("SaveSeries(1.2.840.10008.1.2.4.50,x)")});
}

TEST(ExamSheet, EnterMovesThroughTheFiveFieldsWithPinyinOn)
{
    ExamWorld w;
    w.state.InputMethodIndex = 4;  // taken modulo 3: pinyin
    w.sheet.Load();
    // 4 modulo 3 gives 1, and Load writes that back into the shared state.
    EXPECT_EQ(w.state.InputMethodIndex, 1);
    w.capture.ClearCalls();
    // Focusing a field with the method on loads the pinyin dictionaries from "/prog/data/input/"
    // under the program folder, then attaches window 77.
    w.sheet.FocusIn(3, 77);
    EXPECT_EQ(w.capture.Calls(),
              (QStringList{QStringLiteral("LoadDictionary(拼音,/prog/data/input/py.dat,/prog/data/input/lx.dat)"),
                           QStringLiteral("AttachWindow(77)")}));
    // Enter in "检查所见" moves to "序列描述" and does not reach the text.
    EXPECT_TRUE(w.sheet.KeyDown(3, ExamSheetLogic::kKeyEnter));
    EXPECT_EQ(w.sheet.CurrentField(), 4);
    // Enter in the last field, 4, wraps to field 0 and asks the form to focus it.
    EXPECT_TRUE(w.sheet.KeyDown(4, ExamSheetLogic::kKeyEnter));
    EXPECT_EQ(w.sheet.CurrentField(), 0);
    EXPECT_EQ(w.focused.back(), 0);
    // Field 0 is locked on arrival while the method is on.
    EXPECT_TRUE(w.sheet.Locked(0));
    // A key the method takes locks the box; Delete unlocks it; one it leaves unlocks.
    EXPECT_TRUE(w.sheet.KeyDown(0, 'B'));
    EXPECT_TRUE(w.sheet.Locked(0));
    // Delete returns false, so the text box handles it itself.
    EXPECT_FALSE(w.sheet.KeyDown(0, ExamSheetLogic::kKeyDelete));
    EXPECT_FALSE(w.sheet.Locked(0));
    EXPECT_TRUE(w.sheet.KeyDown(0, 'B'));
    // The word goes to the current field's caret; "无" unlocks every field.
    QString inserted;
    w.sheet.insertAtCaret = [&](int f, const QString& word) { inserted = QString::number(f) + word; };
    w.sheet.WordChosen(QStringLiteral("肺"));
    EXPECT_EQ(inserted, QStringLiteral("0肺"));
    // Option2_Click(0) is the "无" choice; it also turns the method off, as the last check shows.
    w.sheet.Option2_Click(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(w.sheet.Locked(i));
    // Without an input method Enter is the text box's own.
    EXPECT_FALSE(w.sheet.KeyDown(3, ExamSheetLogic::kKeyEnter));
    // The current field follows the key's field, 3, instead of moving to 4.
    EXPECT_EQ(w.sheet.CurrentField(), 3);
}

TEST(ExamSheet, TheThreeButtons)
{
    struct Case {
        int button;  // 6 save, 5 go on, 4 abandon
        bool saveOk;
        QStringList calls;
        int messages;
    };
    // Save asks the host to disable the tab strip before SaveStudy; if the save fails, it enables
    // the strip again and shows one message. Going on makes no call, abandoning calls
    // AbandonCapture, and every button closes the sheet once.
    const std::vector<Case> cases = {
        {6, true, {QStringLiteral("SetTabStripEnabled(0)"), QStringLiteral("SaveStudy()")}, 0},
        {6, false,
         {QStringLiteral("SetTabStripEnabled(0)"), QStringLiteral("SaveStudy()"), QStringLiteral("SetTabStripEnabled(1)")},
         1},
        {5, true, {}, 0},
        {4, true, {QStringLiteral("AbandonCapture()")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // A fresh world for each case, so calls, closes and messages never carry over.
        ExamWorld w;
        int closes = 0;
        w.sheet.close = [&] { ++closes; };
        w.capture.saveOk = c.saveOk;
        w.sheet.Load();
        w.capture.ClearCalls();
        if (c.button == 6) w.sheet.Command6_Click();
        else if (c.button == 5) w.sheet.Command5_Click();
        else w.sheet.Command4_Click();
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(w.capture.Calls(), c.calls);
        EXPECT_EQ(static_cast<int>(w.box.Texts().size()), c.messages);
    }
}

}  // namespace
