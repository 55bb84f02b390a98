// A 2 × 2 print page of 400 × 300 at (0, 0) with three placed images (grey ramps),
// the first marked, the second hot, for the picture taken on a real X server.
// Prints "ready" and the item rectangles in window coordinates once shown.

#include "viewer/controls/print/CPrintPageViewCtrl.h"

#include "platform/handles/PackedDib.h"
#include "platform/testsupport/ShowProtocol.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The image objects are held here as well as in the handle table, for as long as the program
    // runs.
    std::vector<std::shared_ptr<CImageObject>> images;
    CPrintPageViewCtrl page;
    page.setWindowFlags(Qt::FramelessWindowHint);
    page.setGeometry(0, 0, 400, 300);
    page.show();
    page.SetPrintPage(2, 2, 0);
    for (int n = 0; n < 3; ++n) {
        auto image = std::make_shared<CImageObject>("ramp");
        image->m_displayDib = platform::PackedDib::Create(128, 128, 8);
        platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                dib.RowFromTop(y)[x] = std::uint8_t(x * 2);
        image->m_samplesPerPixel = 1;
        image->m_numberOfFrames = 1;
        // The width and centre are the display window the grey values are shown through.
        image->m_windowWidth = 400;
        image->m_windowCentre = 40;
        image->SetFlags(kImageLoaded);
        images.push_back(image);
        // With mode 1, the three images land in cells 0, 1 and 2.
        page.SetImage(std::int32_t(platform::HandleTable::Instance().Add(platform::HandleKind::Image, image)), 1);
    }
    page.Page().MutableCell(0)[0]->SetMarked(true);
    page.Page().MutableCell(1)[0]->SetHot(true);
    // The marked and hot bits were set directly on the model, so the frames are redrawn here.
    page.FramesChanged();
    // If the control and the three cell windows do not settle, the program exits with 1 without
    // printing "ready".
    if (!show_protocol::Settle({&page, page.CellWindow(0), page.CellWindow(1), page.CellWindow(2)}))
        return 1;
    std::puts("ready");
    for (int i = 0; i < 3; ++i) {
        const Rect& r = page.Page().Cell(i)[0]->rect;
        const QPoint origin = page.CellWindow(i)->geometry().topLeft();
        // Item rectangles are relative to their cell window, so adding the window's origin gives
        // control coordinates.
        std::printf("%d %d %d %d\n", origin.x() + r.left, origin.y() + r.top, origin.x() + r.right,
                    origin.y() + r.bottom);
    }
    std::fflush(stdout);
    // The event loop keeps the window on screen after the output is flushed.
    return app.exec();
}
