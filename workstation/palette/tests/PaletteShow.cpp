// Shows one of the palette's windows with demo data on the X server, for the
// screenshots of palette_show_xvfb.py: palette (tab 0, "zoom" and "line" down),
// presets (tab 2 with the CT presets), layout (the chooser with the CT layouts,
// cell 1 clicked; prints its rectangle), exam (the sheet with a study of two
// series), send (the dialog with rows on both pages), delete (the dialog).
// usage: PaletteShow WINDOW PROGRAM_FOLDER   (prints "READY" once shown)

#include "workstation/palette/CColourPage.h"
#include "workstation/palette/CDeleteForm.h"
#include "workstation/palette/CExamForm.h"
#include "workstation/palette/CImageLayout.h"
#include "workstation/palette/CLayoutForm.h"
#include "workstation/palette/CPresetPage.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/palette/CToolPaletteForm.h"
#include "workstation/palette/PaletteForms.h"
#include "workstation/palette/PresetTabLogic.h"
#include "workstation/palette/testing/FileParamFiles.h"
#include "workstation/palette/testing/RecordingExamCapture.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationHooks.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/panels/testing/RecordingPanelFace.h"
#include "workstation/panels/testing/RecordingPanelLink.h"
#include "workstation/testing/RecordingStudyTabs.h"
#include "workstation/testing/RecordingThumbnailStrip.h"

#include "message_link/CommandCodes.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>

#include <cstdio>

namespace {

// Prints where the window (and its owner) is and "READY" once they are on the
// screen; false when they did not get there.
bool Ready(QWidget& w, QWidget* owner = nullptr)
{
    if (owner == nullptr)
        w.move(20, 20);  // a dialog with an owner stays where it opened: centred on the owner
    if (!(owner == nullptr ? show_protocol::Settle({&w}) : show_protocol::Settle({&w, owner})))
        return false;
    const QRect r = w.frameGeometry();
    std::printf("WINDOW %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    if (owner != nullptr) {
        const QRect o = owner->frameGeometry();
        std::printf("OWNER %d %d %d %d\n", o.x(), o.y(), o.width(), o.height());
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return true;
}

// Clicks cell 1 of the shown layout chooser and prints where it and cell 0 are.
void ClickCell(CLayoutForm& layout)
{
    CImageLayout* cell = layout.Cell(1);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, 10));
    const QPoint at = cell->mapToGlobal(QPoint(0, 0));
    std::printf("CELL %d %d %d %d\n", at.x(), at.y(), cell->width(), cell->height());
    const QPoint other = layout.Cell(0)->mapToGlobal(QPoint(0, 0));
    std::printf("OTHER %d %d\n", other.x(), other.y());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: PaletteShow palette|presets|layout|exam|send|delete PROGRAM_FOLDER\n");
        return 2;
    }
    const QString which = QString::fromLocal8Bit(argv[1]);
    const std::filesystem::path program = argv[2];
    WorkstationState state;
    state.LoginDevice = QStringLiteral("CT");
    state.LocalLinkTitle = QStringLiteral("local::ws");
    state.CurrentStudyUID = QStringLiteral("1.2.840.7");
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    viewer.info[{0, 12}] = 1;
    viewer.info[{0, -1}] = 7;
    viewer.info[{7, 4}] = 1;
    viewer.info[{0, 8}] = 400;
    viewer.info[{0, 9}] = 40;
    FileParamFiles files;
    WorkstationHooks hooks;
    files.onRecord = [&](std::int32_t command, const QString& text, std::int32_t value) {
        using namespace link_commands;
        if (command == PARAM_LAYOUT_ROWS)
            state.PendingLayoutRows = value;
        else if (command == PARAM_LAYOUT_COLS)
            hooks.addLayout(state.PendingLayoutRows, value);
        else
            hooks.addPreset(command, text);
    };

    PaletteForms forms(state, host, viewer, files, program, nullptr);
    forms.InstallHooks(hooks);
    CToolPaletteForm& palette = forms.Palette();
    palette.SetHideOnDeactivate(false);
    PresetTabLogic& presets = forms.Presets();
    CLayoutForm& layout = forms.LayoutChooser();
    layout.SetUnloadOnDeactivate(false);

    // The main window the dialogs belong to, off the screen's centre.
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.setGeometry(60, 80, 760, 560);
    if (which == QLatin1String("exam") || which == QLatin1String("send") || which == QLatin1String("delete"))
        owner.show();

    RecordingExamCapture capture;
    CExamForm exam(state, capture, capture, capture, program, &owner);
    exam.SetCloseOnDeactivate(false);
    capture.onEvenParam = [&] {
        exam.Logic().FillText(0, QStringLiteral("胸部"));
        exam.Logic().FillText(1, QStringLiteral("CT平扫"));
        exam.Logic().FillText(2, QStringLiteral("螺旋扫描"));
        exam.Logic().FillText(3, QStringLiteral("两肺纹理清晰"));
        exam.Logic().FillSeries(QStringLiteral("1.2.840.7.1"));
        exam.Logic().FillSeries(QStringLiteral("1.2.840.7.2"));
    };
    capture.onGetSeries = [&](int) {
        exam.Logic().FillText(4, QStringLiteral("平扫序列"));
        exam.Logic().FillCompression(2);
    };

    RecordingPanelLink link;
    CSendForm send(state, link, &owner);
    send.SetCloseOnDeactivate(false);
    RecordingThumbnailStrip thumbnails;
    RecordingStudyTabs studyTabs;
    RecordingPanelFace panelFace;
    CDeleteForm del(state, viewer, thumbnails, studyTabs, panelFace, link, &owner);
    del.SetCloseOnDeactivate(false);

    bool shown = false;
    if (which == QLatin1String("palette")) {
        palette.ShowModeless();
        palette.SetupButtonStatus(0);
        palette.Logic().Toolbar1Click(QStringLiteral("zoom"));
        palette.Logic().Toolbar2Click(QStringLiteral("line"));
        shown = Ready(palette);
    } else if (which == QLatin1String("presets")) {
        palette.ShowModeless();
        palette.SetupButtonStatus(0);
        palette.Tabs()->setCurrentIndex(2);
        presets.Pick(1);
        shown = Ready(palette);
    } else if (which == QLatin1String("colour")) {
        palette.ShowModeless();
        palette.SetupButtonStatus(0);
        palette.Tabs()->setCurrentIndex(1);
        shown = Ready(palette);
    } else if (which == QLatin1String("layout")) {
        layout.LoadAndShow();
        layout.move(20, 20);
        // The cell is clicked once the chooser is on the screen; the picture is
        // taken once the click's repaint is.
        if (show_protocol::Settle({&layout})) {
            ClickCell(layout);
            shown = Ready(layout);
        }
    } else if (which == QLatin1String("exam")) {
        exam.LoadAndShow();
        shown = Ready(exam, &owner);
    } else if (which == QLatin1String("send")) {
        send.LoadAndShow(state.CurrentStudyUID);
        state.SendDialogOpen = 1;
        send.Logic().AddRow(0, QStringLiteral("阅片室一"));
        send.Logic().SetSubItem(0, 0, 1, QStringLiteral("192.168.1.20"));
        send.Logic().SetSubItem(0, 0, 2, QStringLiteral(" 31028"));
        send.Logic().AddRow(0, QStringLiteral("阅片室二"));
        send.Logic().SetSubItem(0, 1, 1, QStringLiteral("192.168.1.21"));
        send.Logic().SetSubItem(0, 1, 2, QStringLiteral(" 31028"));
        send.Logic().ListClicked(0, 0);
        shown = Ready(send, &owner);
    } else if (which == QLatin1String("delete")) {
        del.LoadAndShow();
        shown = Ready(del, &owner);
    } else {
        std::fprintf(stderr, "PaletteShow: unknown window %s\n", argv[1]);
        return 2;
    }
    if (!shown)
        return 1;
    return app.exec();
}
