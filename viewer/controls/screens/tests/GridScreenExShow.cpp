// The view control with the screen of display mode 1 in a window, for the picture
// taken on a real X server: a 2 × 2 grid with the first image placed in cell 0, the
// second in cell 1 and the third in cell 3 (cell 2 stays empty); the second is
// marked and inverted, which its cell shows at once. Prints "ready" when shown.
// Usage: GridScreenExShow FILE FILE FILE

#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenShow.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>

#include <algorithm>

using screen_show::Place;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    InstallScreens();
    view_module::AssignViewState(kViewStateModeMask, 1u << 22);
    CTessarinCtrl control;
    const auto study = screen_show::OpenStudy(control, 640, 480, 2, 2, std::span(argv + 1, argv + argc));
    if (!study)
        return 1;
    const std::vector<CImageObject*> stack = screen_show::FirstSeries(control, *study);
    // Loaded, and the window/level thread done with each picture.
    const auto settled = [&] {
        return std::all_of(stack.begin(), stack.end(), [](CImageObject* i) {
            return i->IsLoaded() && !i->IsBusy() && i->m_appliedWidth == i->m_windowWidth &&
                   i->m_appliedCentre == i->m_windowCentre;
        });
    };
    auto* screen = dynamic_cast<CGridScreenEx*>(control.Screen());
    if (!screen || stack.size() != 3 || !platform::PumpUntil(settled, std::chrono::seconds(60)))
        return 1;
    Place(screen, stack[0], 0);
    Place(screen, stack[1], 1);
    Place(screen, stack[2], 3);
    stack[1]->SetFlags(kImageMarked);
    screen->Cell(1)->DrawFrame();
    screen->SendViewMessage(ViewMessage::Command, VC_INVERT, 0);
    if (!screen_show::Ready({&control}))
        return 1;
    return app.exec();
}
