// The view control with the screen of display mode 1 in a window, for the picture
// taken on a real X server: a 2 × 2 grid with the first image placed in cell 0, the
// second in cell 1 and the third in cell 3 (cell 2 stays empty); the second is
// marked and inverted, which its cell shows at once. Prints "ready" when shown.
// Usage: GridScreenExShow FILE FILE FILE

#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QMouseEvent>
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
    if (argc != 4)
        return 2;
    InstallScreens();
    view_module::AssignViewState(kViewStateModeMask, 1u << 22);
    CTessarinCtrl control;
    control.setWindowFlags(Qt::FramelessWindowHint);
    control.setGeometry(0, 0, 640, 480);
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
    StudyHandle* handle = control.Model().FindStudy(platform::Handle(study));
    if (!handle || handle->series.empty() || !handle->series[0])
        return 1;
    std::vector<CImageObject*> stack;
    for (CImageObject* image = handle->series[0]; image; image = image->GetNext())
        stack.push_back(image);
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
    QTimer::singleShot(800, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
