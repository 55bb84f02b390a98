// Pictures the viewer cannot show, in the places beside the view cells: a view
// control opens one stack of the files in FOLDER (JPEG-LS, JPEG 2000, a deflated
// data set, a JPEG frame with a broken header, a sound JPEG image; made by
// loading/tests/unshown_pictures.py) with its real loader and window/level
// thread; the thumbnail strip shows that stack at the workstation's size (one row,
// 575 × 44) and a 2 × 2 print page of 600 × 440 holds the four that cannot be
// shown. For the pictures taken on a real X server.
//
// usage: UnshownPlacesShow FOLDER
// Prints, once everything is drawn, in window coordinates of the frameless window
// at (0, 0):
//   strip P X Y W H     square of stack position P
//   print P X Y W H     the print page's place of stack position P
//   text P WORDS        why the image at P is not shown, as it was given (UTF-8)
//   brief P BRIEF       the same in brief, its lines joined by "|"
//   ready
// and then runs until its standard input closes.

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/print/CPrintPageViewCtrl.h"
#include "viewer/controls/strip/CDisplayIconCtrl.h"
#include "viewer/image/CImageObject.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kFiles[] = {"jpeg_ls", "jpeg_2000", "deflated", "broken_jpeg", "good_jpeg"};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: UnshownPlacesShow FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    CTessarinCtrl control;  // not shown: it owns the study, its loader and renderer
    bool loaded = false;
    control.Events().Advise([&loaded](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CTessarinCtrl::kStatusChange && !args.empty() && args[0].ToI4() == 0)
            loaded = true;
    });
    const int study = control.NewDicom();
    for (const char* file : kFiles)
        control.AddFile(study, folder + QLatin1Char('/') + QLatin1String(file) + QStringLiteral(".dcm"), 0);
    control.OpenDicom(study);
    if (!platform::PumpUntil([&] { return loaded && control.WorkersAtRest(); }, std::chrono::minutes(5))) {
        std::fprintf(stderr, "the study did not load\n");
        return 1;
    }

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 620, 520);
    auto* strip = new CDisplayIconCtrl(&window);
    strip->setGeometry(10, 10, 575, 44);
    strip->SetIcon(study, 0);
    auto* page = new CPrintPageViewCtrl(&window);
    page->setGeometry(10, 70, 600, 440);
    window.show();
    // A page renders its cells while it is shown.
    page->SetPrintPage(2, 2, 0);
    std::vector<CImageObject*> stack;
    for (int p = 0; p < int(std::size(kFiles)); ++p)
        stack.push_back(control.Model().FindImage(platform::Handle(strip->GetIcon(p))));
    for (int p = 0; p < 4; ++p)
        page->SetImage(strip->GetIcon(p), 1);

    // Drawn once the window is exposed; the places are the controls' own layout.
    if (!show_protocol::Settle({strip, page}))
        return 1;
    const std::optional<StripLayout> squares = LayOutStrip(strip->width(), strip->height(), 1);
    for (int p = 0; squares && p < squares->sum && p < int(stack.size()); ++p) {
        const Rect r = squares->Square(p);
        std::printf("strip %d %d %d %d %d\n", p, 10 + r.left, 10 + r.top, r.Width(), r.Height());
    }
    for (int p = 0; p < 4; ++p) {
        const Rect& r = page->Page().Cell(p)[0]->rect;
        const QPoint origin = page->CellWindow(p)->geometry().topLeft() + page->geometry().topLeft();
        std::printf("print %d %d %d %d %d\n", p, origin.x() + r.left, origin.y() + r.top, r.Width(), r.Height());
    }
    for (int p = 0; p < int(stack.size()); ++p) {
        std::string brief = stack[std::size_t(p)]->m_pictureProblemBrief;
        for (char& c : brief)
            if (c == '\n')
                c = '|';
        std::printf("text %d %s\nbrief %d %s\n", p, stack[std::size_t(p)]->m_pictureProblem.c_str(), p, brief.c_str());
    }
    std::puts("ready");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
