// What a radiologist feels in the mode-0 screen, timed on a real display (run it
// under xvfb-run): a series of N 512² 16-bit CT-like images written with dump2dcm,
// from OpenDicom to image 0 drawn in its cell (1 × 1 and 2 × 2); paging through the
// loaded series on 1 × 1 beside a plain QImage blit of the same size; and a 30-frame
// 512² cine loop at the 20 ms start interval with and without the frame cache.
// Usage: ScreensBench [N=300] [FOLDER=/tmp/screens-bench]

#include "viewer/controls/cine/CPlayMultiFrameImage.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLoadingImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

std::string Write(const std::string& folder, const std::string& name, int frames, int instance, int size, int bits)
{
    const std::string base = folder + "/" + name;
    if (std::filesystem::exists(base + ".dcm"))
        return base + ".dcm";
    {
        std::ofstream out(base + ".raw", std::ios::binary);
        for (int f = 0; f < frames; ++f)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int v = ((x + y + 7 * f + instance) % 256) * (bits > 8 ? 8 : 1);
                    out.put(char(v & 0xFF));
                    if (bits > 8)
                        out.put(char(v >> 8));
                }
    }
    std::ofstream(base + ".dump") << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2\n"
                                  << "(0008,0018) UI 1.2.3.42." << name.size() << "." << instance << "\n"
                                  << "(0020,0013) IS " << instance << "\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                                  << (frames > 1 ? "(0028,0008) IS " + std::to_string(frames) + "\n" : "")
                                  << "(0028,0010) US " << size << "\n(0028,0011) US " << size << "\n(0028,0100) US "
                                  << bits << "\n(0028,0101) US " << (bits > 8 ? 12 : 8) << "\n(0028,0102) US "
                                  << (bits > 8 ? 11 : 7) << "\n(0028,0103) US 0\n(0028,1050) DS 1024\n(0028,1051) DS 2048\n"
                                  << "(7fe0,0010) " << (bits > 8 ? "OW" : "OB") << " =" << base << ".raw\n";
    RunCommand("dump2dcm -q +te " + ShellQuote(base + ".dump") + " " + ShellQuote(base + ".dcm"));
    std::filesystem::remove(base + ".raw");
    return base + ".dcm";
}

// A window that paints one picture scaled over its area, as the plain reference.
class BlitWidget : public QWidget {
public:
    QImage frame;
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), frame);
    }
};

struct Viewer {
    CTessarinCtrl control;
    bool loaded = false;
    Viewer()
    {
        control.setWindowFlags(Qt::FramelessWindowHint);
        control.setGeometry(0, 0, 800, 800);
        control.Events().Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
            if (id == CTessarinCtrl::kStatusChange && a[0].ToI4() == 0 && a[1].ToI4() == 1)
                loaded = true;
        });
        control.show();
    }
    CGridScreen* Screen() { return dynamic_cast<CGridScreen*>(control.Screen()); }
};

double FirstImage(const std::vector<std::string>& files, int grid)
{
    Viewer viewer;
    viewer.control.SetView(grid, grid);
    const int study = viewer.control.NewDicom();
    for (const auto& f : files)
        viewer.control.AddFile(study, QString::fromStdString(f), 0);
    QElapsedTimer clock;
    clock.start();
    viewer.control.OpenDicom(study);
    platform::PumpUntil(
        [&] {
            CGridScreen* s = viewer.Screen();
            return s && s->Cell(0) && s->Cell(0)->HasPicture();
        },
        std::chrono::seconds(120));
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string folder = argc > 2 ? argv[2] : "/tmp/screens-bench";
    std::filesystem::create_directories(folder);
    InstallScreens();
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i)
        files.push_back(Write(folder, "ct" + std::to_string(i), 1, i + 1, 512, 16));

    // dcmtk decoding the file plus a QImage blit, the reference for the first image.
    {
        QElapsedTimer clock;
        clock.start();
        auto image = std::make_unique<CImageObject>(files[0]);
        CLoadingImage loader;
        loader.LoadOne(image.get());
        BlitWidget w;
        w.frame = QImage(512, 512, QImage::Format_RGB32);
        w.frame.fill(QColor(100, 100, 100));
        w.resize(400, 400);
        w.show();
        w.repaint();
        std::printf("reference: decode one file + blit: %.1f ms\n", clock.nsecsElapsed() / 1e6);
    }
    for (int grid : {1, 2})
        std::printf("OpenDicom to image 0 drawn, %d x %d, %d images: %.1f ms\n", grid, grid, n, FirstImage(files, grid));

    // Paging on 1 × 1 through the loaded series.
    {
        Viewer viewer;
        viewer.control.SetView(1, 1);
        const int study = viewer.control.NewDicom();
        for (const auto& f : files)
            viewer.control.AddFile(study, QString::fromStdString(f), 0);
        viewer.control.OpenDicom(study);
        platform::PumpUntil([&] { return viewer.loaded; }, std::chrono::seconds(300));
        CGridScreen* screen = viewer.Screen();
        QElapsedTimer clock;
        clock.start();
        for (int p = 0; p < n; ++p) {
            screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, p);
            screen->Cell(0)->repaint();
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        std::printf("paging 1 x 1, 512^2: %.1f frames/s\n", n * 1000.0 / ms);
        const QSize cell = screen->Cell(0)->size();
        // The same frames scaled into a cell-sized picture with QPainter (the
        // drawing a cell does, without its texts and frame).
        QImage frame(512, 512, QImage::Format_RGB32);
        QImage target(cell, QImage::Format_RGB32);
        clock.restart();
        for (int p = 0; p < n; ++p) {
            frame.fill(QColor(p % 256, p % 256, p % 256));
            QPainter painter(&target);
            painter.drawImage(target.rect(), frame);
        }
        std::printf("plain QImage blit of the same frames (%dx%d): %.1f frames/s\n", cell.width(), cell.height(), n * 1000.0 / (clock.nsecsElapsed() / 1e6));
    }

    // Cine of a 30-frame 512² loop at the 20 ms start interval.
    const std::string loop = Write(folder, "loop30", 30, 1, 512, 8);
    for (bool cache : {true, false}) {
        auto image = std::make_unique<CImageObject>(loop);
        CLoadingImage loader;
        loader.LoadOne(image.get());
        CPlayMultiFrameImage::SetCacheBudgetForTests(cache ? (std::int64_t(1) << 32) : 1);
        CPlayMultiFrameImage player;
        player.Init(nullptr, {}, image.get());
        QElapsedTimer clock;
        clock.start();
        player.Start();
        platform::PumpUntil([] { return false; }, std::chrono::milliseconds(3000));
        player.Stop();
        std::printf("cine 30 x 512^2 at 20 ms, %s: %.1f frames/s\n", player.HasCache() ? "cached" : "decoded",
                    player.Steps() * 1000.0 / clock.elapsed());
    }
    return 0;
}
