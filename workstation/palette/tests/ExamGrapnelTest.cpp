/*
 * Runs the exam sheet against a live grapnel capture control instead of a recorder, with the
 * capture panel relaying the control's events back into the sheet. The program folder, the panel
 * factory and the capture library configuration are process-wide. The test sets them first and
 * restores them only after an inner block has destroyed every object that used them. Series are
 * created and saved on the control before Load, so the sheet must read them back without writing
 * anything, and later edits must reach the control's library.
 */
#include "workstation/palette/ExamSheetLogic.h"
#include "workstation/palette/GrapnelExamCapture.h"
#include "workstation/palette/testing/RecordingExamCapture.h"

#include "workstation/panels/CapturePanel.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/testing/RecordingCapturePanel.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QTemporaryDir>

namespace {

// The panel face the capture panel fills the sheet through, forwarding to the sheet.
struct SheetFace : RecordingPanelFace {
    // Set once the sheet exists; each override dereferences it, so no panel call may arrive before
    // then.
    ExamSheetLogic* sheet = nullptr;
    void SetExamText(int index, const QString& text) override { sheet->FillText(index, text); }
    void AddExamSeries(const QString& text) override { sheet->FillSeries(text); }
    void ChooseExamCompression(int option) override { sheet->FillCompression(option); }
};

TEST(ExamSheetWithGrapnel, FillingFromTheControlSavesNothingAndTypingReachesIt)
{
    QTemporaryDir dir;
    platform::SetProgramFolder(std::filesystem::path(dir.path().toStdString()));
    auto previous = grapnel::CGrapnelCtrl::SetPanelFactory(
        [](grapnel::CGrapnelCtrl& control, const QString&) { return new grapnel::RecordingCapturePanel(&control); });
    grapnel::CaptureLibrary::Instance().config.uidRoot = "1.2.826.0.1.3680043.2.1125";
    {
        PanelFixture w;
        SheetFace face;
        grapnel::CGrapnelCtrl ctrl;
        ASSERT_TRUE(ctrl.CreateTools(QStringLiteral("CT"), 0));
        GrapnelExamCapture capture(ctrl);
        RecordingExamCapture hostAndInput;  // host and input method only
        ExamSheetLogic sheet(w.state, capture, hostAndInput, hostAndInput, dir.path().toStdString());
        face.sheet = &sheet;
        CapturePanel panel(w.state, w.face, face, w.controls, w.link);
        // Only kEvenParam events are relayed; a missing or non-integer first argument becomes 0,
        // and a missing text becomes empty.
        ctrl.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == grapnel::CGrapnelCtrl::kEvenParam)
                panel.Grapnel1_EvenParam(args[0].ToI4().value_or(0), args[1].ToBStr().value_or(QString()));
        });

        // Two series: the first lossy with a description, the second uncompressed.
        ctrl.AddSeries();
        ctrl.SaveSeries(ExamSheetLogic::kLossyJpeg, QStringLiteral("平扫"));
        ctrl.AddSeries();
        ctrl.SaveSeries(ExamSheetLogic::kUncompressed, QStringLiteral("增强"));
        ctrl.PassCommand(900, QStringLiteral("胸部"));

        sheet.Load();
        ASSERT_EQ(sheet.Series().size(), 2);
        EXPECT_EQ(sheet.Text(0), QStringLiteral("胸部"));
        EXPECT_EQ(sheet.Text(4), QStringLiteral("平扫"));
        // Series 0 was saved lossy, so the sheet shows compression option 2, while the
        // uncompressed series below shows 0.
        EXPECT_EQ(sheet.Compression(), 2);
        sheet.SeriesChosen(1);
        EXPECT_EQ(sheet.Text(4), QStringLiteral("增强"));
        EXPECT_EQ(sheet.Compression(), 0);
        // The second series kept its own compression: reading it again shows it.
        auto& library = grapnel::CaptureLibrary::Instance();
        ASSERT_EQ(library.series.size(), 2u);
        EXPECT_EQ(library.series[0]->transferSyntax, ExamSheetLogic::kLossyJpeg);
        EXPECT_EQ(library.series[1]->transferSyntax, ExamSheetLogic::kUncompressed);
        EXPECT_EQ(library.series[0]->description, QStringLiteral("平扫"));

        // What the user types reaches the control.
        sheet.TextChanged(4, QStringLiteral("增强薄层"));
        // Option 2 applies only to the selected series 1; series 0 keeps the lossy syntax it
        // already had.
        sheet.Option1_Click(2);
        EXPECT_EQ(library.series[1]->description, QStringLiteral("增强薄层"));
        EXPECT_EQ(library.series[1]->transferSyntax, ExamSheetLogic::kLossyJpeg);
        EXPECT_EQ(library.series[0]->transferSyntax, ExamSheetLogic::kLossyJpeg);
        // Field 1 is typed just before Unload, so the check below shows that the control's later
        // event left it alone.
        sheet.TextChanged(1, QStringLiteral("CT增强"));
        sheet.Unload();
        ctrl.EvenParam();  // the sheet is closed: nothing reaches it
        EXPECT_EQ(sheet.Text(1), QStringLiteral("CT增强"));
        ctrl.CloseTools();
        ctrl.Clear();
    }
    // Restored in reverse order of setup, once nothing built in the block remains.
    grapnel::CGrapnelCtrl::SetPanelFactory(previous);
    grapnel::CaptureLibrary::Instance().config = {};
    platform::SetProgramFolder(std::nullopt);
}

}  // namespace
