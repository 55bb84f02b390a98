// The view control with the mode-0 screen in a window, for the picture taken on a
// real X server: a study of the files given (one series) on a 2 × 2 grid, and, once
// loaded, the cine bar opened over the cell that shows a multi-frame image.
// Prints "ready" once the window is on the screen. Usage: ScreensShow FILE...

#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenShow.h"

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/cine/CCineBarDlg.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QSlider>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    InstallScreens();
    CTessarinCtrl control;
    if (!screen_show::OpenStudy(control, 640, 640, 2, 2, std::span(argv + 1, argv + argc)))
        return 1;
    auto* screen = dynamic_cast<CGridScreen*>(control.Screen());
    if (!screen)
        return 1;
    for (int k = 0; k < 4; ++k) {
        CImageCell* cell = screen->Cell(k);
        if (cell && cell->Image() && cell->Image()->m_numberOfFrames > 1) {
            cell->OnCommand(ID_PLAY_FORWARD);
            if (auto* bar = dynamic_cast<CCineBarDlg*>(cell->CineBar()))
                // Moved before the player starts (40 ms after the bar): the player keeps
                // its start interval, 20 ms a frame, until the slider moves again.
                bar->Slider()->setValue(6);
            std::printf("cine %d\n", k);
        }
    }
    if (!screen_show::Ready({&control}))
        return 1;
    return app.exec();
}
