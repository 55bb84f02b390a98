// The view control with the mode-0 screen in a window, for the picture taken on a
// real X server: a study of the files given (one series) on a 2 × 2 grid, and, once
// loaded, the cine bar opened over the cell that shows a multi-frame image.
// Prints "ready" when the bar has played a while. Usage: ScreensShow FILE...

#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/cine/CCineBarDlg.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QSlider>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    InstallScreens();
    CTessarinCtrl control;
    control.setWindowFlags(Qt::FramelessWindowHint);
    control.setGeometry(0, 0, 640, 640);
    bool loaded = false;
    control.Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
        if (dispid == CTessarinCtrl::kStatusChange && args.size() == 3 && args[0].ToI4() == 0 && args[1].ToI4() == 1)
            loaded = true;
    });
    control.SetView(2, 2);
    const int study = control.NewDicom();
    for (int i = 1; i < argc; ++i)
        control.AddFile(study, QString::fromLocal8Bit(argv[i]), 0);
    control.show();
    control.OpenDicom(study);
    if (!platform::PumpUntil([&] { return loaded; }, std::chrono::seconds(60)))
        return 1;
    auto* screen = dynamic_cast<CGridScreen*>(control.Screen());
    if (!screen)
        return 1;
    for (int k = 0; k < 4; ++k) {
        CImageCell* cell = screen->Cell(k);
        if (cell && cell->Image() && cell->Image()->m_numberOfFrames > 1) {
            cell->OnCommand(ID_PLAY_FORWARD);
            if (auto* bar = dynamic_cast<CCineBarDlg*>(cell->CineBar()))
                bar->Slider()->setValue(6);  // 160 ms a frame
            std::printf("cine %d\n", k);
        }
    }
    QTimer::singleShot(800, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
