#pragma once
// What the screens' show programs share: a frameless view control at the top left
// of the screen with a study of the files given opened on a grid, the images of its
// first series, an image placed in a cell as a click there places it, and the
// "ready" line once what is shown is on the screen. GUI thread only.

#include "viewer/controls/screens/CScreenBase.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/ShowProtocol.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QMouseEvent>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace screen_show {

// Shows control frameless at (0, 0) in width × height, lays a columns × rows grid
// and opens a study of files (one series); waits up to a minute for the study to
// report itself loaded. Its handle, or nothing when it never loads.
inline std::optional<int> OpenStudy(CTessarinCtrl& control, int width, int height, int columns, int rows,
                                    std::span<char*> files)
{
    control.setWindowFlags(Qt::FramelessWindowHint);
    control.setGeometry(0, 0, width, height);
    bool loaded = false;
    const auto cookie = control.Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
        if (dispid == CTessarinCtrl::kStatusChange && args.size() == 3 && args[0].ToI4() == 0 && args[1].ToI4() == 1)
            loaded = true;
    });
    control.SetView(columns, rows);
    const int study = control.NewDicom();
    for (char* file : files)
        control.AddFile(study, QString::fromLocal8Bit(file), 0);
    control.show();
    control.OpenDicom(study);
    const bool ok = platform::PumpUntil([&] { return loaded; }, std::chrono::seconds(60));
    control.Events().Unadvise(cookie);
    if (!ok)
        return std::nullopt;
    return study;
}

// The images of the study's first series in their order; empty when it has none.
inline std::vector<CImageObject*> FirstSeries(CTessarinCtrl& control, int study)
{
    std::vector<CImageObject*> stack;
    StudyHandle* handle = control.Model().FindStudy(platform::Handle(study));
    if (!handle || handle->series.empty())
        return stack;
    for (CImageObject* image = handle->series[0]; image; image = image->GetNext())
        stack.push_back(image);
    return stack;
}

// Places image in the cell slot: the image is picked up, then the mouse let go over
// the cell's middle.
inline void Place(CScreenBase* screen, CImageObject* image, int slot)
{
    screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
    CImageCell* cell = screen->Cell(slot);
    const QPoint at = cell->mapTo(screen, QPoint(cell->width() / 2, cell->height() / 2));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(screen->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen, &release);
}

// Prints "ready" once the widgets shown are on the screen and painted; false when
// they did not get there.
inline bool Ready(std::initializer_list<QWidget*> shown)
{
    if (!show_protocol::Settle(shown))
        return false;
    std::puts("ready");
    std::fflush(stdout);
    return true;
}

}  // namespace screen_show
