// The settings dialogs' rules as one table of opening clamps, spins and OK, their
// faces driven offscreen, NumericEdit's typing and pasting, the manual stage
// capture and the configuration choice over a python-made "capture_data.config".

#include "capture/tools/dialogs/CConfigChoiceDlg.h"
#include "capture/tools/dialogs/CContinuousDlg.h"
#include "capture/tools/dialogs/CFrameActionDlg.h"
#include "capture/tools/dialogs/CSingleFrameDlg.h"
#include "capture/tools/dialogs/CStageDlg.h"
#include "capture/tools/dialogs/CStageProgressDlg.h"
#include "capture/tools/dialogs/CSubtractionDlg.h"
#include "capture/tools/settings/CaptureSettingsRules.h"
#include "capture/tools/records/ConfigChoice.h"
#include "capture/tools/dialogs/NumericEdit.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace grapnel;

namespace {

// Looks up a child widget whose object name is the numeric id. When none is found, a test failure
// naming the id is recorded and null is returned.
template <class W> W* Find(QWidget* dialog, int id)
{
    W* widget = dialog->findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}
// A spin control holds child tool buttons named "down" and "up". The click goes to one of them by
// name.
void ClickSpin(QWidget* dialog, int id, bool down)
{
    QWidget* spin = Find<QWidget>(dialog, id);
    QTest::mouseClick(spin->findChild<QToolButton*>(down ? "down" : "up"), Qt::LeftButton);
}

}  // namespace

// Each case starts from a fresh DsaSettings block, writes raw values in setup, then runs a rules
// object. Constructing the rules object can already write clamped values back. Only the listed
// offsets are checked afterwards.
TEST(SettingsRules, OpeningClampsSpinsAndOkFollowTheDialogsRules)
{
    struct Case {
        const char* name;
        std::function<void(SettingsBlock&)> setup;
        std::function<void(SettingsBlock&)> act;
        std::vector<std::pair<std::size_t, int>> expected;  // offset, value
    } cases[] = {
        {"130 interval 0 opens as 1, frames above capacity clamp",
         [](SettingsBlock& b) { b.At(DsaSettings::kContFrames) = 500; },
         [](SettingsBlock& b) { ContinuousRules r(b, DsaSettings::kContSave, 120); },
         {{DsaSettings::kContFrames, 120}, {DsaSettings::kContInterval, 1}}},
        {"130 spins keep 1..capacity and 1..100; OK stores as typed", [](SettingsBlock& b) { b.At(112) = 100; },
         [](SettingsBlock& b) {
             // With capacity 3, frames can move only between 1 and 3. Spinning changes the rules
             // object but not the block.
             ContinuousRules r(b, DsaSettings::kContSave, 3);
             r.SpinFrames(-1);
             EXPECT_EQ(r.frames, 1);
             r.frames = 3;
             r.SpinFrames(+1);
             EXPECT_EQ(r.frames, 3);
             r.SpinInterval(+1);
             EXPECT_EQ(r.interval, 100);
             // Ok writes 7 frames even though the capacity is 3, so values passed to Ok are not
             // clamped again. The true argument sets the save word to 1.
             r.Ok(7, 9, true);
         },
         {{DsaSettings::kContSave, 1}, {DsaSettings::kContFrames, 7}, {DsaSettings::kContInterval, 9}}},
        {"131 count raised to 4, flags exactly the two boxes", [](SettingsBlock& b) { b.At(188) = 1; b.At(184) = 0x7FFF; },
         [](SettingsBlock& b) {
             // With capacity 64, constructing the rules object raises the stored count of 1 to 4
             // and writes it back.
             SingleFrameRules r(b, DsaSettings::kSingleFlags, 64);
             EXPECT_EQ(b.At(DsaSettings::kSingleCount), 4);
             r.SpinCount(-1);
             EXPECT_EQ(r.count, 4);
             // Flags become exactly 0x4000 from (true, false). The 0x7FFF written in setup is not
             // kept.
             r.Ok(8, true, false);
         },
         {{DsaSettings::kSingleCount, 8}, {DsaSettings::kSingleFlags, 0x4000}}},
        {"131 count lowered to the capacity", [](SettingsBlock& b) { b.At(188) = 99; },
         [](SettingsBlock& b) { SingleFrameRules r(b, DsaSettings::kSingleFlags, 16); },
         {{DsaSettings::kSingleCount, 16}}},
        {"132 counts 50, 50, 50 at capacity 120",
         [](SettingsBlock& b) {
             // Three stages of 50 make 150, which is more than the capacity of 120.
             for (int s = 0; s < 3; ++s)
                 b.At(DsaSettings::kStageCounts + 4 * std::size_t(s)) = 50;
             // Offset kStageWords + 16 is the fifth stage's word. Its count is 0, so opening
             // clears the word.
             b.At(DsaSettings::kStageWords + 16) = 0x00030002;
         },
         [](SettingsBlock& b) {
             StageRules r(b, 120);
             // 50 + 50 = 100, so the third stage is cut to 20 to reach 120, and the rest are 0.
             EXPECT_EQ(r.counts, (std::array<int, 5>{50, 50, 20, 0, 0}));
             EXPECT_EQ(r.intervals[0], 1);  // stored 0 shows as 1
             EXPECT_EQ(r.delays[0], 1);
             r.SpinCount(3, +1);  // the total is at the capacity: no move
             EXPECT_EQ(r.counts[3], 0);
             // Lowering stage 2 to 19 frees one frame, so stage 3 can rise to 1. These spins
             // change only the rules object: the expected block still holds 20 and 0.
             r.SpinCount(2, -1);
             r.SpinCount(3, +1);
             EXPECT_EQ(r.counts[3], 1);
         },
         {{DsaSettings::kStageCounts, 50}, {DsaSettings::kStageCounts + 8, 20}, {DsaSettings::kStageCounts + 12, 0},
          {DsaSettings::kStageWords + 16, 0}}},
        {"132 OK cuts the count that reaches the capacity and keeps the palette slot",
         [](SettingsBlock& b) { b.At(DsaSettings::kStagePalette + 8) = 200; },
         [](SettingsBlock& b) {
             StageRules r(b, 120);
             // Counts are cut to 50, 50, 20, 0, 0. Stage 1's word packs delay 1 in the high half
             // and interval 3 in the low half, giving 0x00010003. Stage 3's word becomes 0 because
             // its count was cut to 0. The two true flags give 0xC000, and palette slot +8 keeps
             // its 200.
             r.Ok({50, 50, 50, 9, 9}, {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, true, true);
         },
         {{DsaSettings::kStageCounts, 50}, {DsaSettings::kStageCounts + 8, 20}, {DsaSettings::kStageCounts + 12, 0},
          {DsaSettings::kStageWords + 4, 0x00010003}, {DsaSettings::kStageWords + 12, 0},
          {DsaSettings::kStageFlags, 0xC000}, {DsaSettings::kStagePalette + 8, 200}}},
        {"133 capacity 10, mask 8, subtraction 5 opens with 5 and 5",
         [](SettingsBlock& b) { b.At(DsaSettings::kSubMask) = 8; b.At(DsaSettings::kSubFrames) = 5; },
         [](SettingsBlock& b) {
             // Mask 8 plus 5 frames is 13, more than the capacity of 10. The mask opens lowered to
             // 5, so mask and frames sum to 10.
             SubtractionRules r(b, 10);
             EXPECT_EQ(r.mask, 5);
             // Nine frames would need 14 in all. Frames stop at 10 - 5 = 5.
             r.SetFrames(9);  // the value being set gives way
             EXPECT_EQ(r.frames, 5);
             r.SetMask(0);
             EXPECT_EQ(r.mask, 1);
             // Delay cannot go below 0 and the interval cannot go below 1.
             r.SpinDelay(-1);
             EXPECT_EQ(r.delay, 0);
             r.SpinInterval(-1);
             EXPECT_EQ(r.interval, 1);
             // Ok stores the four values as given, and two true flags give 0xC000.
             r.Ok(2, 3, 4, 5, true, true);
         },
         {{DsaSettings::kSubMask, 2}, {DsaSettings::kSubFrames, 3}, {DsaSettings::kSubDelay, 4},
          {DsaSettings::kSubInterval, 5}, {DsaSettings::kSubFlags, 0xC000}}},
    };
    for (const Case& c : cases) {
        SettingsBlock block = DsaSettings::Make();
        c.setup(block);
        c.act(block);
        for (const auto& [offset, value] : c.expected)
            EXPECT_EQ(block.At(offset), value) << c.name << " at offset " << offset;
    }
}

TEST(SettingsDialogs, FacesShowTheClampsAndStoreOnOk)
{
    SettingsBlock block = CaptureSettings::Make();
    block.At(CaptureSettings::kContInterval) = 0;
    block.At(CaptureSettings::kContFrames) = 30;
    {
        // Constructing the dialog writes the clamped interval of 1 back into the block before
        // anything is clicked.
        CContinuousDlg dialog(block, CaptureSettings::kContSave, 64, nullptr);
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1028)->text(), "1");
        EXPECT_EQ(block.At(CaptureSettings::kContInterval), 1);
        ClickSpin(&dialog, 1057, true);  // line down: +1
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1009)->text(), "31");
        // Checking box 1030 is what makes accept store 1 in kContSave.
        Find<QCheckBox>(&dialog, 1030)->setChecked(true);
        dialog.accept();
    }
    EXPECT_EQ(block.At(CaptureSettings::kContFrames), 31);
    EXPECT_EQ(block.At(CaptureSettings::kContSave), 1);
    {
        CSingleFrameDlg dialog(block, CaptureSettings::kSingleFlags, 64, nullptr);
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1009)->text(), "4");
        // The checked property is set on 1017 as a plain widget, without depending on the
        // control's type.
        Find<QWidget>(&dialog, 1017)->setProperty("checked", true);
        dialog.reject();  // the opening clamp stays written
    }
    EXPECT_EQ(block.At(CaptureSettings::kSingleCount), 4);
    // The dialog was rejected, so the checked box never reached the flags.
    EXPECT_EQ(block.At(CaptureSettings::kSingleFlags), 0);
    SettingsBlock dsa = DsaSettings::Make();
    dsa.At(DsaSettings::kSubMask) = 8;
    dsa.At(DsaSettings::kSubFrames) = 5;
    {
        // These are the same numbers as the rules case: capacity 10, mask 8 and subtraction 5, so
        // the dialog opens with mask 5.
        CSubtractionDlg dialog(dsa, 10, nullptr);
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1009)->text(), "5");
        ClickSpin(&dialog, 1001, true);
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1018)->text(), "5");
        // Clicking "up" on 1031 lowers the shown value from 5 to 4, and accept stores that 4 as
        // the mask.
        ClickSpin(&dialog, 1031, false);
        EXPECT_EQ(Find<NumericEdit>(&dialog, 1009)->text(), "4");
        dialog.accept();
    }
    EXPECT_EQ(dsa.At(DsaSettings::kSubMask), 4);
    {
        // Capacity is 10. Two counts of 6 are typed, and OK keeps the first 6 and cuts the second
        // to 4, which reaches 10.
        CStageDlg dialog(dsa, 10, nullptr);
        Find<NumericEdit>(&dialog, 1011)->SetValue(6);
        Find<NumericEdit>(&dialog, 1042)->SetValue(6);
        dialog.accept();
    }
    EXPECT_EQ(dsa.At(DsaSettings::kStageCounts), 6);
    EXPECT_EQ(dsa.At(DsaSettings::kStageCounts + 4), 4);
}

TEST(NumericEdit, TypedAndPastedTextKeepsOnlyDigits)
{
    NumericEdit edit;
    edit.setText("12");
    edit.setCursorPosition(2);
    // The letter is rejected and the text stays as it was.
    QTest::keyClicks(&edit, "a");
    EXPECT_EQ(edit.text(), "12");
    QTest::keyClicks(&edit, "7");
    EXPECT_EQ(edit.text(), "127");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "12");
    QGuiApplication::clipboard()->setText("x3-4 y");
    // Pasting keeps only "34" from the clipboard and inserts it at the cursor after "12".
    QTest::keySequence(&edit, QKeySequence::Paste);
    EXPECT_EQ(edit.text(), "1234");
    EXPECT_EQ(edit.Value(), 1234);
    // Only the ASCII digit survives. The CJK numeral, the comma and the full-width digit are all
    // dropped.
    EXPECT_EQ(NumericEdit::FilterDigits(QString::fromUtf8("五5,６")), "5");
}

TEST(StageProgress, OneStagePerPressUntilTheFifthOrAnEmptyStage)
{
    std::vector<std::array<long, 3>> grabs;
    auto grab = [&grabs](long totle, long frame, long wait) {
        grabs.push_back({totle, frame, wait});
        return totle;
    };
    // The grab lambda reports its totle as the number of frames grabbed, so each stage's start
    // frame is the sum of the counts before it.
    StageProgressRun run({3, 2, 0, 4, 4}, {1, 2, 3, 4, 5}, grab);
    // The first press grabs stage 0: 3 frames from frame 0 with wait 1. The second press grabs 2
    // frames from frame 3 with wait 2.
    EXPECT_EQ(run.Press(), StageProgressRun::Step::Next);
    EXPECT_EQ(run.Press(), StageProgressRun::Step::Finished);  // stage 3 has no frames
    EXPECT_EQ(grabs, (std::vector<std::array<long, 3>>{{3, 0, 1}, {2, 3, 2}}));
    // A grab that returns 0 frames makes the press report Failed.
    StageProgressRun failing({3, 2, 1, 1, 1}, {1, 1, 1, 1, 1}, [](long, long, long) { return 0L; });
    EXPECT_EQ(failing.Press(), StageProgressRun::Step::Failed);
    // A first stage with 0 frames also fails.
    StageProgressRun none({0, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, grab);
    EXPECT_EQ(none.Press(), StageProgressRun::Step::Failed);
    StageProgressRun all({1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, grab);
    CStageProgressDlg dialog(std::move(all), nullptr);
    // After four presses the label shows the finish text but the dialog still has no result. The
    // fifth press accepts it.
    for (int i = 0; i < 4; ++i)
        dialog.Press();
    EXPECT_EQ(Find<QWidget>(&dialog, 1012)->property("text").toString(), QString::fromUtf8("完成"));
    EXPECT_EQ(dialog.result(), 0);
    dialog.Press();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

TEST(ConfigChoice, ListsNamesAndLoadsTheChosenRecord)
{
    QTemporaryDir dir;
    const QString current = dir.path() + "/";
    // Each packed record is 128+384+128+256+256+128 = 1280 bytes. The trailing 100 zero bytes are
    // not listed as a record. Both records carry the same SOP class.
    const std::string script =
        "import struct,sys\n"
        "r=lambda n,s,x: struct.pack('128s384s128s256s256s128s',n,b'Pewterly',b'1.2.3',s,b'perf',x)\n"
        "open(sys.argv[1],'wb').write(r(b'first',b'1.2.840.10008.5.1.4.1.1.7',b'a')+r(b'second',b'1.2.840.10008.5.1.4.1.1.7',b'../x')+b'\\0'*100)\n";
    std::ofstream(dir.filePath("make.py").toStdString()) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir.filePath("make.py").toStdString() + " " +
                           ConfigFilePath(current).string()).c_str()),
              0);
    EXPECT_EQ(ConfigNames(ConfigFilePath(current)), (std::vector<QString>{"first", "second"}));
    auto found = FindConfigForSopClass(ConfigFilePath(current), "1.2.840.10008.5.1.4.1.1.7");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "second");  // the last match
    // The suffix "../x" gives no per-configuration file. For suffix "a" the path is the folder,
    // then the prefix, then the suffix.
    EXPECT_FALSE(PerConfigFile(current, "camear_", found->suffix).has_value());
    EXPECT_EQ(PerConfigFile(current, "video_", "a")->string(), (current + "video_a").toStdString());

    CaptureConfigRecord record;
    CConfigChoiceDlg dialog(ConfigFilePath(current), record, nullptr);
    // Button 1 stays disabled until a row is selected. Clicking it accepts the dialog and loads
    // that row's record.
    auto* use = Find<QPushButton>(&dialog, 1);
    EXPECT_FALSE(use->isEnabled());
    dialog.List()->setCurrentRow(0);
    EXPECT_TRUE(use->isEnabled());
    use->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(record.name, "first");
    EXPECT_FALSE(UseConfigNamed(ConfigFilePath(current), "third", record));
    EXPECT_FALSE(record.IsLoaded());  // the failed read cleared it
    // A missing configuration file gives an empty list.
    CConfigChoiceDlg empty(dir.filePath("missing").toStdString(), record, nullptr);
    EXPECT_EQ(empty.List()->count(), 0);
}

TEST(FrameAction, ChoicesEndWithOk)
{
    CFrameActionDlg dialog(nullptr);
    // Button 1001 chooses delete and accepts the dialog.
    Find<QPushButton>(&dialog, 1001)->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.Choice(), CFrameActionDlg::kDelete);
}
