// Shows one window of the capture library on the display for screenshots:
//   grapnel_show control|general|dsa|dsa640|playback|130|131|132|133|134|135|202 WORK_FOLDER
// The work folder becomes the program folder (with the simulated device), the
// capture folder (configuration, videoOut.dat) and the image folder. Panels are
// shown after a few captures and saves, so the strip holds numbered thumbnails.
// Prints "ready x y w h" (the window's screen rectangle) when it is drawn, then
// runs until killed or for 60 s.

#include "capture/tools/dialogs/CConfigChoiceDlg.h"
#include "capture/tools/dialogs/CContinuousDlg.h"
#include "capture/tools/panels/CDsaCapturePanel.h"
#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/dialogs/CFrameActionDlg.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/panels/CPlaybackPanel.h"
#include "capture/tools/dialogs/CSingleFrameDlg.h"
#include "capture/tools/dialogs/CStageDlg.h"
#include "capture/tools/dialogs/CStageProgressDlg.h"
#include "capture/tools/dialogs/CSubtractionDlg.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/records/ConfigChoice.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace grapnel;
namespace fs = std::filesystem;

namespace {

// Serializes one configuration record and appends its bytes to the open file. The device library,
// UID root and performer are the same for every call. Records are read back by position, so the
// order of the calls in main matters: the playback mode uses index 2, the third record written.
void WriteRecord(std::ofstream& out, const char* name, const char* sop, const char* suffix)
{
    CaptureConfigRecord record;
    record.name = name;
    record.deviceLibrary = "Pewterly";
    record.uidRoot = "1.2.826.0.1.3680043.2.1125";
    record.sopClassUid = sop;
    record.performer = "demo";
    record.suffix = suffix;
    const auto bytes = record.ToBytes();
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Prints where the window is once it is on the screen; false when it did not get there.
bool Report(QWidget* window)
{
    // The window's position is read only after Settle returns true for it. When it returns false,
    // the caller ends the program with exit code 1.
    if (!show_protocol::Settle({window}))
        return false;
    // mapToGlobal(0,0) gives the screen point of the widget's top-left corner. Width and height
    // come from the widget itself.
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    std::printf("ready %d %d %d %d\n", at.x(), at.y(), window->width(), window->height());
    // The flush lets a reader on a pipe see the "ready" line before the event loop starts. Output
    // to a pipe would otherwise stay in the buffer.
    std::fflush(stdout);
    return true;
}

}  // namespace

// Exit codes are 2 when fewer than two arguments are given and 1 when the window does not settle.
// Otherwise the program returns the event loop's result, and the loop quits after 60 s.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const fs::path work = argv[2];
    // The device library is taken from the executable's own folder and linked into the work
    // folder. The error_code overload keeps a link left from an earlier run from throwing.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    fs::create_directories(work);
    std::error_code ignored;
    fs::create_symlink(bin / "Pewterly.so", work / "Pewterly.so", ignored);
    // The INI file is rewritten on each run. Its capacity of 32 is the same number each dialog
    // below receives as its capacity.
    std::ofstream(work / "Pewterly.INI") << "[DEVICE]\r\nWidth=320\r\nHeight=240\r\nBits=24\r\nCapacity=32\r\nRate=0\r\n";
    // The program folder is set before any configuration file is written or read and before any
    // dialog or control is built.
    platform::SetProgramFolder(work);
    {
        // The inner scope closes the stream, so the file is complete before mode 135 or playback
        // reads it through ConfigFilePath.
        std::ofstream config(work / "capture_data.config", std::ios::binary);
        WriteRecord(config, "CT capture", "1.2.840.10008.5.1.4.1.1.2", "ct");
        WriteRecord(config, "DSA capture", "1.2.840.10008.5.1.4.1.1.12.1", "xra");
        WriteRecord(config, "Video out", "1.2.840.10008.5.1.4.1.1.7", "video");
    }
    // The trailing slash lets "images/" and the file names be appended directly.
    const QString folder = QString::fromStdString(work.string()) + "/";

    // Offset kStageCounts + 4 is the second stage's count. Two stages of 8 frames make 16, which
    // fits within the capacity of 32.
    SettingsBlock block = DsaSettings::Make();
    block.At(DsaSettings::kContFrames) = 12;
    block.At(DsaSettings::kStageCounts) = 8;
    block.At(DsaSettings::kStageCounts + 4) = 8;
    block.At(DsaSettings::kSubMask) = 2;
    block.At(DsaSettings::kSubFrames) = 6;
    std::unique_ptr<QWidget> window;
    CaptureConfigRecord chosen;
    // Each numeric mode builds one dialog. Mode 134 passes a grab lambda that reports each stage's
    // count as the number of frames grabbed. Any other mode leaves window empty and falls through
    // to the control.
    if (mode == "130")
        window = std::make_unique<CContinuousDlg>(block, DsaSettings::kContSave, 32, nullptr);
    else if (mode == "131")
        window = std::make_unique<CSingleFrameDlg>(block, DsaSettings::kSingleFlags, 32, nullptr);
    else if (mode == "132")
        window = std::make_unique<CStageDlg>(block, 32, nullptr);
    else if (mode == "133")
        window = std::make_unique<CSubtractionDlg>(block, 32, nullptr);
    else if (mode == "134")
        window = std::make_unique<CStageProgressDlg>(
            StageProgressRun({8, 8, 0, 0, 0}, {1, 1, 1, 1, 1}, [](long t, long, long) { return t; }), nullptr);
    else if (mode == "135")
        window = std::make_unique<CConfigChoiceDlg>(ConfigFilePath(folder), chosen, nullptr);
    else if (mode == "202")
        window = std::make_unique<CFrameActionDlg>(nullptr);
    if (window) {
        window->show();
        window->move(40, 40);
        if (!Report(window.get()))
            return 1;
        QTimer::singleShot(60000, &app, &QApplication::quit);
        return app.exec();
    }

    auto control = std::make_unique<CGrapnelCtrl>();
    control->SetCurrentPath(folder);
    control->SetImagePath(folder + "images/");
    // "dsa640": the DSA panel on the smallest control a host gives it.
    if (mode == "dsa640")
        control->resize(640, 480);
    else
        control->resize(900, 640);
    control->move(20, 20);
    control->show();
    if (mode == "control") {
        // No panel: the control's own face.
    } else if (mode == "playback") {
        // Index 2 is "Video out", the third record written above. It is copied to videoOut.dat
        // before CreateTools is called with an empty name.
        CaptureConfigRecord record = CaptureConfigRecord::ReadAll(ConfigFilePath(folder)).at(2);
        record.WriteOne(work / "videoOut.dat");
        control->CreateTools("", 1);
    } else {
        control->CreateTools(mode == "dsa" || mode == "dsa640" ? "XRA" : "CT", 1);
        // These are the same three commands that the test fixture's StartStudy ends with. 2497
        // carries the patient id.
        control->PassCommand(2497, "P0001");
        control->PassCommand(2495, "DEMO^PATIENT");
        control->PassCommand(2499, "");
        // When the panel is not a CapturePanelBase, the cast gives null and no captures are made.
        if (auto* panel = dynamic_cast<CapturePanelBase*>(control->Panel())) {
            // Five capture-and-save rounds give the strip five thumbnails.
            for (int i = 0; i < 5; ++i) {
                panel->StartCapture();
                panel->SaveCurrentFrame();
            }
            // Each panel type has its own StopCine, so both casts are tried. Only the one that
            // matches the panel runs.
            if (auto* general = dynamic_cast<CCapturePanel*>(panel))
                general->StopCine();
            if (auto* dsa = dynamic_cast<CDsaCapturePanel*>(panel))
                dsa->StopCine();
        }
    }
    if (!Report(control.get()))
        return 1;
    QTimer::singleShot(60000, &app, &QApplication::quit);
    const int result = app.exec();
    // The control is destroyed explicitly while the QApplication still exists.
    control.reset();
    return result;
}
