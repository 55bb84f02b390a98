// The view control with the screen of display mode 2 or 3 in a window, for the
// picture taken on a real X server. Mode 2: the files (one stack) on a 2 × 1 grid,
// cell 0 from the first image and cell 1 from the third, both selected and playing
// forwards in loop mode. Mode 3: a 3 × 2 grid, the stack laid along both rows, row 0
// on and stepped once with next. Prints "ready" when shown.
// Usage: ModeScreensShow MODE FILE...

#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CSelectScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void Place(CScreenBase* screen, CImageObject* image, int slot)
{
    screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
    CImageCell* cell = screen->Cell(slot);
    const QPoint at = cell->mapTo(screen, QPoint(cell->width() / 2, cell->height() / 2));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(screen->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen, &release);
}

}  // namespace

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
    control.setWindowFlags(Qt::FramelessWindowHint);
    control.setGeometry(0, 0, 640, 480);
    bool loaded = false;
    control.Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
        if (dispid == CTessarinCtrl::kStatusChange && args.size() == 3 && args[0].ToI4() == 0 && args[1].ToI4() == 1)
            loaded = true;
    });
    if (mode == 2)
        control.SetView(2, 1);
    else
        control.SetView(3, 2);
    const int study = control.NewDicom();
    for (int i = 2; i < argc; ++i)
        control.AddFile(study, QString::fromLocal8Bit(argv[i]), 0);
    control.show();
    control.OpenDicom(study);
    if (!platform::PumpUntil([&] { return loaded; }, std::chrono::seconds(60)))
        return 1;
    StudyHandle* handle = control.Model().FindStudy(platform::Handle(study));
    if (!handle || handle->series.empty() || !handle->series[0])
        return 1;
    std::vector<CImageObject*> stack;
    for (CImageObject* image = handle->series[0]; image; image = image->GetNext())
        stack.push_back(image);
    if (!platform::PumpUntil(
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
    QTimer::singleShot(800, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
