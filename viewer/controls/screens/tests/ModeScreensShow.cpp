// The view control with the screen of display mode 2 or 3 in a window, for the
// picture taken on a real X server. Mode 2: the files (one stack) on a 2 × 1 grid,
// cell 0 from the first image and cell 1 from the third, both selected and playing
// forwards in loop mode. Mode 3: a 3 × 2 grid, the stack laid along both rows, row 0
// on and stepped once with next. Prints "ready" when shown.
// Usage: ModeScreensShow MODE FILE...

#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CSelectScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenShow.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cstdlib>

using screen_show::Place;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const int mode = std::atoi(argv[1]);
    if (mode != 2 && mode != 3)
        return 2;
    InstallScreens();
    view_module::AssignViewState(kViewStateModeMask, uint32_t(mode) << 22);
    CTessarinCtrl control;
    const auto study = screen_show::OpenStudy(control, 640, 480, mode == 2 ? 2 : 3, mode == 2 ? 1 : 2,
                                              std::span(argv + 2, argv + argc));
    if (!study)
        return 1;
    const std::vector<CImageObject*> stack = screen_show::FirstSeries(control, *study);
    if (stack.empty() ||
        !platform::PumpUntil(
            [&] { return std::all_of(stack.begin(), stack.end(), [](CImageObject* i) { return i->IsLoaded() != 0; }); },
            std::chrono::seconds(60)) || stack.size() < 3)
        return 1;
    if (auto* cine = dynamic_cast<CCineScreen*>(control.Screen())) {
        Place(cine, stack[0], 0);
        Place(cine, stack[2], 1);
        cine->Cell(0)->Mark(true, false);
        cine->Cell(1)->Mark(true, false);
        cine->Slider()->setValue(2);  // 280 ms a step
        cine->OnCommand(CCineScreen::kForwards);
    } else if (auto* rows = dynamic_cast<CSelectScreen*>(control.Screen())) {
        Place(rows, stack[0], 0);
        Place(rows, stack[0], 4);
        rows->RowButton(CSelectScreen::kLeftRow)->click();
        rows->OnCommand(CSelectScreen::kNext);
    } else {
        return 1;
    }
    if (!screen_show::Ready({&control}))
        return 1;
    return app.exec();
}
