// The thumbnail strip in a window, for the picture taken on a real X server: a view
// control's study of 12 images whose thumbnails are grey levels 20 + 15 × position,
// the strip 400 × 110 at (10, 10) with two rows, selection blocks of 2 from position
// 2, image 3 shown in a cell. Prints "ready" once shown.

#include "viewer/controls/strip/CDisplayIconCtrl.h"

#include "platform/handles/DibImage.h"
#include "platform/testsupport/ShowProtocol.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"

#include <QApplication>

#include <cstdio>
#include <mutex>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CTessarinCtrl control;  // not shown: it only owns the study
    StudyHandle* study = control.Model().NewStudy();
    if (!study)
        return 1;
    {
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        study->series.assign(1, nullptr);
        CImageObject* tail = nullptr;
        for (int i = 0; i < 12; ++i) {
            CImageObject* image = control.Model().NewImage("/demo/" + std::to_string(i) + ".dcm");
            QImage thumb(64, 48, QImage::Format_RGB32);
            thumb.fill(qRgb(20 + 15 * i, 20 + 15 * i, 20 + 15 * i));
            image->m_thumbnailDib = platform::DibImage::FromQImage(thumb, 24);
            if (i == 3)
                image->SetFlags(kImagePlaced);
            if (tail)
                tail->InsertAfter(image);
            else
                study->series[0] = image;
            tail = image;
        }
    }
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 420, 130);
    auto* strip = new CDisplayIconCtrl(&window);
    strip->setGeometry(10, 10, 400, 110);
    strip->SetImRow(2);
    strip->SetIcon(std::int32_t(study->handle), 0);
    strip->SetSeltotle(2);
    strip->SetImSelect(2);
    window.show();
    if (!show_protocol::Settle({strip}))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
