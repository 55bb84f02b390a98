// What a radiologist feels in the mode-0 screen, timed on a real display (run it
// under xvfb-run): a series of N 512² 16-bit CT-like images written with dump2dcm,
// from OpenDicom to image 0 drawn in its cell (1 × 1 and 2 × 2); paging through the
// loaded series on 1 × 1, and through a series of 2048² images, beside plain blits
// of frames of the same size scaled to the cell (into a QImage, and into a window
// repainted on the same display); and a 30-frame 512² cine loop at the 20 ms start
// interval with and without the frame cache, each step drawn in a cell on the
// display: frames per second and the longest gap between two paints.
// Usage: ScreensBench [N=300] [FOLDER=/tmp/screens-bench] [N2048=30]

#include "viewer/controls/cine/CPlayMultiFrameImage.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/loading/CLoadingImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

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
        std::vector<char> row;
        for (int f = 0; f < frames; ++f)
            for (int y = 0; y < size; ++y) {
                row.clear();
                for (int x = 0; x < size; ++x) {
                    const int v = ((x + y + 7 * f + instance) % 256) * (bits > 8 ? 8 : 1);
                    row.push_back(char(v & 0xFF));
                    if (bits > 8)
                        row.push_back(char(v >> 8));
                }
                out.write(row.data(), std::streamsize(row.size()));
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

// Times of the paint events a widget receives.
class PaintClock : public QObject {
public:
    void Reset()
    {
        m_times.clear();
        m_clock.start();
    }
    int Count() const { return int(m_times.size()); }
    double LongestGapMs() const
    {
        double longest = 0;
        for (size_t i = 1; i < m_times.size(); ++i)
            longest = std::max(longest, (m_times[i] - m_times[i - 1]) / 1e6);
        return longest;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_clock.isValid())
            m_times.push_back(m_clock.nsecsElapsed());
        return false;
    }

private:
    QElapsedTimer m_clock;
    std::vector<qint64> m_times;
};

// Paging on 1 × 1 through a loaded series of side² images (at least 300 pages,
// round and round), each page shown and painted on the display, beside frames of
// the same size scaled to the cell: into a QImage, and into a window of the
// cell's size repainted on the same display.
void PagingFigures(const std::vector<std::string>& files, int side)
{
    const int count = int(files.size());
    const int n = std::max(300, count);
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
        screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, p % count);
        screen->Cell(0)->repaint();
    }
    const double pages = n * 1000.0 / (clock.nsecsElapsed() / 1e6);
    const QSize cell = screen->Cell(0)->size();
    QImage frame(side, side, QImage::Format_RGB32);
    QImage target(cell, QImage::Format_RGB32);
    clock.restart();
    for (int p = 0; p < n; ++p) {
        frame.fill(QColor(p % 256, p % 256, p % 256));
        QPainter painter(&target);
        painter.drawImage(target.rect(), frame);
    }
    const double blits = n * 1000.0 / (clock.nsecsElapsed() / 1e6);
    BlitWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(QRect(screen->Cell(0)->mapToGlobal(QPoint(0, 0)), cell));
    window.frame = frame;
    window.show();
    platform::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    clock.restart();
    for (int p = 0; p < n; ++p) {
        window.frame.fill(QColor(p % 256, p % 256, p % 256));
        window.repaint();
    }
    const double windowBlits = n * 1000.0 / (clock.nsecsElapsed() / 1e6);
    std::printf("paging 1 x 1, %d images of %d^2 in a %dx%d cell: %.1f frames/s; plain blit of %d^2 frames scaled "
                "to the cell: into a QImage %.1f frames/s (ratio %.2f), into a window %.1f frames/s (ratio %.2f)\n",
                count, side, cell.width(), cell.height(), pages, side, blits, blits / pages, windowBlits,
                windowBlits / pages);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string folder = argc > 2 ? argv[2] : "/tmp/screens-bench";
    const int n2048 = argc > 3 ? std::atoi(argv[3]) : 30;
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
    // The first study of the process (fonts, caches and threads made on first
    // use), then the median of three more.
    for (int grid : {1, 2}) {
        const double cold = FirstImage(files, grid);
        std::vector<double> warm;
        for (int i = 0; i < 3; ++i)
            warm.push_back(FirstImage(files, grid));
        std::sort(warm.begin(), warm.end());
        std::printf("OpenDicom to image 0 drawn, %d x %d, %d images: %.1f ms first, %.1f ms after\n", grid, grid, n,
                    cold, warm[1]);
    }

    PagingFigures(files, 512);
    if (n2048 > 0) {
        std::vector<std::string> large;
        for (int i = 0; i < n2048; ++i)
            large.push_back(Write(folder, "large" + std::to_string(i), 1, i + 1, 2048, 16));
        PagingFigures(large, 2048);
    }

    // Cine of a 30-frame 512² loop at the 20 ms start interval, each step drawn in
    // a 1 × 1 cell on the display as the cine bar has it drawn.
    const std::string loop = Write(folder, "loop30", 30, 1, 512, 8);
    for (bool cache : {true, false}) {
        auto image = std::make_unique<CImageObject>(loop);
        CLoadingImage loader;
        loader.LoadOne(image.get());
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, 800, 800);
        window.show();
        RecordingCellHost host;
        CImageCell cell(&window, &host, 1, 1, 0, image.get());
        PaintClock paints;
        cell.installEventFilter(&paints);
        CPlayMultiFrameImage::SetCacheBudgetForTests(cache ? (std::int64_t(1) << 32) : 1);
        CPlayMultiFrameImage player;
        CImageObject* shown = image.get();
        player.Init(&cell, [&cell, shown] { cell.OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(shown)); },
                    image.get());
        platform::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        paints.Reset();
        QElapsedTimer clock;
        clock.start();
        player.Start();
        platform::PumpUntil([] { return false; }, std::chrono::milliseconds(3000));
        player.Stop();
        const double seconds = clock.elapsed() / 1000.0;
        std::printf("cine 30 x 512^2 at 20 ms, %s: %.1f steps/s, %.1f paints/s, longest gap between paints %.1f ms\n",
                    player.HasCache() ? "cached" : "decoded", player.Steps() / seconds, paints.Count() / seconds,
                    paints.LongestGapMs());
        cell.removeEventFilter(&paints);
    }
    return 0;
}
