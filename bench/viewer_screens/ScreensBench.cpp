// What a radiologist feels in the display-mode screens, timed on a real display (run it
// under xvfb-run): a series of N 512² 16-bit CT-like images written with dump2dcm.
// - Creating the view control with its mode-0 screen until it is shown, and
//   apart from it, OpenDicom to image 0 drawn in its cell on the display (1 × 1
//   and 2 × 2), beside decoding the file and drawing it in a window;
// - paging through the loaded series on 1 × 1, and through a series of 2048²
//   images, beside plain blits of the same frames (RGB32 QImages made from the
//   images' display pictures) scaled to the cell: into a QImage, and by a widget
//   of the cell's size and place in a window of the control's size, repainted on
//   the same display as the cell is; and display mode 2 stepping with "next"
//   on 1 × 1 through the same series;
// - the mode-2 stack player on 2 × 2 at 40 ms a step, four cells playing;
// - a 30-frame 512² cine loop (native and RLE) at the 20 ms start interval with
//   and without the frame cache, each step drawn in a cell on the display:
//   frames per second and the longest gap between two paints.
// Usage: ScreensBench [N=300] [FOLDER=/tmp/screens-bench] [N2048=30] [PARTS=open,paging,player,cine] [ROUNDS=5]

#include "viewer/controls/cine/CPlayMultiFrameImage.h"
#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/ScreenFactory.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/DibImage.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

constexpr int kControlSide = 800;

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Notes when a paint event that meets a condition has been handled and its
// repaint flushed to the display. The window's update request (which paints
// the dirty widgets and flushes the window) is carried out from the filter, so
// the time is taken as soon as that flush returned, not after whatever else
// waits in the queue (the loader's calls of the next images); a paint that
// comes another way is timed by a queued call made from the paint event.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<bool(QObject*)> meets) : m_meets(std::move(meets))
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void Start() { m_clock.start(); }
    // Waits for the paint; its time in milliseconds since Start, or -1.
    double Wait()
    {
        platform::PumpUntil([this] { return m_ms >= 0; }, std::chrono::seconds(120));
        return m_ms;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && object->isWidgetType() && !m_inUpdate && m_clock.isValid() &&
            !m_seen) {
            m_inUpdate = true;
            object->event(event);  // paints and flushes the window
            m_inUpdate = false;
            if (m_seen && m_ms < 0)
                m_ms = m_clock.nsecsElapsed() / 1e6;
            return true;
        }
        if (event->type() == QEvent::Paint && !m_seen && m_clock.isValid() && m_meets(object)) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this, [this] { if (m_ms < 0) m_ms = m_clock.nsecsElapsed() / 1e6; }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_meets;
    QElapsedTimer m_clock;
    bool m_seen = false;
    bool m_inUpdate = false;
    double m_ms = -1;
};

// The view control as a workstation makes it at start-up: its window, the
// screen of the display mode with the grid, shown.
struct Viewer {
    CTessarinCtrl control;
    bool loaded = false;
    explicit Viewer(int grid, int mode = 0)
    {
        control.setWindowFlags(Qt::FramelessWindowHint);
        control.setGeometry(0, 0, kControlSide, kControlSide);
        control.Events().Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
            if (id == CTessarinCtrl::kStatusChange && a[0].ToI4() == 0 && a[1].ToI4() == 1)
                loaded = true;
        });
        control.CallAPI(2, 0, mode);  // the display mode: the screen is made now
        control.SetView(grid, grid);
        control.show();
    }
    CGridScreen* Screen() { return dynamic_cast<CGridScreen*>(control.Screen()); }
    CCineScreen* Player() { return dynamic_cast<CCineScreen*>(control.Screen()); }
    // Opens a study of the files and waits until every image is loaded.
    void OpenLoaded(const std::vector<std::string>& files)
    {
        study = control.NewDicom();
        for (const auto& f : files)
            control.AddFile(study, QString::fromStdString(f), 0);
        control.OpenDicom(study);
        platform::PumpUntil([&] { return loaded; }, std::chrono::seconds(300));
        platform::PumpFor(std::chrono::milliseconds(300));  // the window thread's last pictures
    }
    // The images of the study's first series.
    std::vector<CImageObject*> Series()
    {
        std::vector<CImageObject*> stack;
        StudyHandle* handle = control.Model().FindStudy(platform::Handle(study));
        for (CImageObject* i = handle && !handle->series.empty() ? handle->series[0] : nullptr; i; i = i->GetNext())
            stack.push_back(i);
        return stack;
    }
    int study = 0;
};

// Makes a view control and waits until its screen's first cell is painted on
// the display; the time it took in milliseconds.
std::unique_ptr<Viewer> CreateViewer(int grid, double& ms)
{
    std::unique_ptr<Viewer> viewer;
    PaintWatch watch([&viewer](QObject* object) {
        CGridScreen* screen = viewer ? viewer->Screen() : nullptr;
        return screen && object == screen->Cell(0);
    });
    watch.Start();
    viewer = std::make_unique<Viewer>(grid);
    ms = watch.Wait();
    return viewer;
}

// OpenDicom on a shown control until image 0 is drawn in its cell and that cell
// painted on the display.
double OpenStudy(Viewer& viewer, const std::vector<std::string>& files)
{
    const int study = viewer.control.NewDicom();
    for (const auto& f : files)
        viewer.control.AddFile(study, QString::fromStdString(f), 0);
    PaintWatch watch([&viewer](QObject* object) {
        CGridScreen* screen = viewer.Screen();
        CImageCell* cell = screen ? screen->Cell(0) : nullptr;
        CImageObject* image = cell && object == cell ? cell->Image() : nullptr;
        // The picture was drawn: DrawFit placed it.
        return image && image->IsLoaded() && image->m_centreX != 0;
    });
    watch.Start();
    viewer.control.OpenDicom(study);
    return watch.Wait();
}

// A window just shown is given time to settle on the display before it is timed
// (as the reference's window is): the display server's mapping and first
// exposure of a new window are the control's creation, not the study's.
void Settle() { platform::PumpFor(std::chrono::milliseconds(30)); }

// A widget that paints one picture scaled into its area less a one-pixel
// frame, as the cell places a square picture; opaque, as the cell is.
class BlitWidget : public QWidget {
public:
    explicit BlitWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    QImage frame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect().adjusted(1, 1, -1, -1), frame);
    }
};

// A window of the control's size with a BlitWidget where the cell lies.
struct BlitWindow {
    QWidget window;
    BlitWidget* widget;
    explicit BlitWindow(const QRect& cell) : widget(new BlitWidget(&window))
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, kControlSide, kControlSide);
        QPalette black = window.palette();
        black.setColor(QPalette::Window, Qt::black);
        window.setPalette(black);
        window.setAutoFillBackground(true);
        widget->setGeometry(cell);
        widget->frame = QImage(8, 8, QImage::Format_RGB32);
        widget->frame.fill(Qt::black);
        PaintWatch watch([this](QObject* object) { return object == widget; });
        watch.Start();
        window.show();
        watch.Wait();
    }
};

// Decoding one file, its window applied, and its picture drawn in a window that
// is already shown: the reference for the first image.
double DecodeAndBlit(const std::string& file, BlitWindow& target)
{
    QElapsedTimer clock;
    clock.start();
    auto image = std::make_unique<CImageObject>(file);
    CLoadingImage loader;
    loader.LoadOne(image.get());
    CLutControl lut;
    lut.ApplyNow(image.get());
    lut.Stop();
    target.widget->frame = platform::DibImage::ToQImage(image->m_displayDib).convertToFormat(QImage::Format_RGB32);
    target.widget->repaint();
    return clock.nsecsElapsed() / 1e6;
}

// The display pictures of a stack as RGB32 frames.
std::vector<QImage> Frames(CImageObject* first)
{
    std::vector<QImage> frames;
    for (CImageObject* image = first; image; image = image->GetNext())
        frames.push_back(platform::DibImage::ToQImage(image->m_displayDib).convertToFormat(QImage::Format_RGB32));
    return frames;
}

// Paging on 1 × 1 through a loaded series of side² images (at least 300 pages,
// round and round), each page shown and painted on the display, beside the same
// frames scaled to the cell into a QImage, and by a widget in the cell's place
// repainted on the same display.
void PagingFigures(const std::vector<std::string>& files, int side)
{
    const int count = int(files.size());
    const int n = std::max(300, count);
    double created = 0;
    std::unique_ptr<Viewer> viewer = CreateViewer(1, created);
    viewer->OpenLoaded(files);
    CGridScreen* screen = viewer->Screen();
    CImageCell* cell = screen->Cell(0);
    QElapsedTimer clock;
    qint64 redrawNs = 0;
    clock.start();
    for (int p = 0; p < n; ++p) {
        const qint64 before = clock.nsecsElapsed();
        screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, p % count);
        redrawNs += clock.nsecsElapsed() - before;
        cell->repaint();
    }
    const double pageMs = clock.nsecsElapsed() / 1e6 / n;
    const double redrawMs = redrawNs / 1e6 / n;

    const std::vector<QImage> frames = Frames(screen->ShownStack());
    const QRect cellRect = cell->geometry();
    const QRect inner = QRect(QPoint(0, 0), cellRect.size()).adjusted(1, 1, -1, -1);
    QImage target(cellRect.size(), QImage::Format_RGB32);
    clock.restart();
    for (int p = 0; p < n; ++p) {
        QPainter painter(&target);
        painter.drawImage(inner, frames[std::size_t(p % count)]);
    }
    const double blitMs = clock.nsecsElapsed() / 1e6 / n;
    // The window of the control's size, the widget where the cell lies.
    const QRect placed(cell->mapTo(&viewer->control, QPoint(0, 0)), cellRect.size());
    viewer.reset();
    BlitWindow window(placed);
    clock.restart();
    for (int p = 0; p < n; ++p) {
        window.widget->frame = frames[std::size_t(p % count)];
        window.widget->repaint();
    }
    const double windowMs = clock.nsecsElapsed() / 1e6 / n;
    std::printf("paging 1 x 1, %d images of %d^2 in a %dx%d cell: %.1f frames/s (%.3f ms a page: %.3f ms page and "
                "redraw, %.3f ms repaint on the display)\n"
                "  plain blit of the same frames: into a QImage %.1f frames/s (%.3f ms; ratio %.2f), by a widget in "
                "a window %.1f frames/s (%.3f ms; ratio %.2f)\n",
                count, side, cellRect.width(), cellRect.height(), 1000 / pageMs, pageMs, redrawMs, pageMs - redrawMs,
                1000 / blitMs, blitMs, pageMs / blitMs, 1000 / windowMs, windowMs, pageMs / windowMs);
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
    // Paints a second from the first paint to the last.
    double Rate() const
    {
        return m_times.size() < 2 ? 0 : (m_times.size() - 1) * 1e9 / double(m_times.back() - m_times.front());
    }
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

// Places an image in a cell of a mode-2 screen as the user does: picked up,
// then the mouse let go over the cell; the cell is then selected.
void PlaceAndSelect(CCineScreen* screen, CImageObject* image, int slot)
{
    screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
    CImageCell* cell = screen->Cell(slot);
    const QPoint at = cell->mapTo(screen, QPoint(cell->width() / 2, cell->height() / 2));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(screen->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(screen, &release);
    cell->Mark(true, false);
}

// The mode-2 screen on 1 × 1 stepping through the loaded series with "next",
// each step painted on the display (at least 300 steps, round and round).
void NextFigures(const std::vector<std::string>& files, int side)
{
    const int n = std::max(300, int(files.size()));
    Viewer viewer(1, 2);
    viewer.OpenLoaded(files);
    CCineScreen* screen = viewer.Player();
    const std::vector<CImageObject*> stack = viewer.Series();
    if (!screen || stack.empty()) {
        std::printf("mode 2: no screen or no stack\n");
        return;
    }
    PlaceAndSelect(screen, stack[0], 0);
    CImageCell* cell = screen->Cell(0);
    QElapsedTimer clock;
    clock.start();
    for (int p = 0; p < n; ++p) {
        screen->OnCommand(CCineScreen::kNext);
        cell->repaint();
    }
    const double stepMs = clock.nsecsElapsed() / 1e6 / n;
    std::printf("mode 2 \"next\" on 1 x 1, %d images of %d^2 in a %dx%d cell: %.1f frames/s (%.3f ms a step)\n",
                int(files.size()), side, cell->width(), cell->height(), 1000 / stepMs, stepMs);
}

// The stack player on 2 × 2 at its fastest (40 ms a step), four cells from four
// places of the loaded series playing forwards, for three seconds.
void PlayerFigures(const std::vector<std::string>& files)
{
    Viewer viewer(2, 2);
    viewer.OpenLoaded(files);
    CCineScreen* screen = viewer.Player();
    const std::vector<CImageObject*> stack = viewer.Series();
    if (!screen || stack.size() < 4) {
        std::printf("mode 2: no screen or a stack under four images\n");
        return;
    }
    std::vector<std::unique_ptr<PaintClock>> paints;
    for (int k = 0; k < 4; ++k) {
        PlaceAndSelect(screen, stack[stack.size() * std::size_t(k) / 4], k);
        paints.push_back(std::make_unique<PaintClock>());
        screen->Cell(k)->installEventFilter(paints.back().get());
    }
    screen->Slider()->setValue(8);
    platform::PumpFor(std::chrono::milliseconds(200));
    for (auto& p : paints)
        p->Reset();
    screen->OnCommand(CCineScreen::kForwards);
    platform::PumpFor(std::chrono::milliseconds(3000));
    screen->OnCommand(CCineScreen::kStop);
    std::vector<double> rates;
    double longest = 0;
    for (int k = 0; k < 4; ++k) {
        rates.push_back(paints[std::size_t(k)]->Rate());
        longest = std::max(longest, paints[std::size_t(k)]->LongestGapMs());
        screen->Cell(k)->removeEventFilter(paints[std::size_t(k)].get());
    }
    std::printf("mode 2 playing 4 cells on 2 x 2 at %d ms, %d^2: %.1f frames/s shown a cell (median; least %.1f), "
                "longest gap %.1f ms\n",
                screen->TimerInterval(), 512, Median(rates), *std::min_element(rates.begin(), rates.end()), longest);
}

// Cine of a 30-frame loop at the 20 ms start interval, each step drawn in a
// 1 × 1 cell on the display as the cine bar has it drawn.
void CineFigures(const std::string& loop, const char* kind)
{
    for (bool cache : {true, false}) {
        auto image = std::make_unique<CImageObject>(loop);
        CLoadingImage loader;
        loader.LoadOne(image.get());
        QWidget window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, kControlSide, kControlSide);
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
        platform::PumpFor(std::chrono::milliseconds(200));
        paints.Reset();
        QElapsedTimer clock;
        clock.start();
        player.Start();
        platform::PumpFor(std::chrono::milliseconds(3000));
        const double seconds = clock.nsecsElapsed() / 1e9;
        player.Stop();
        std::printf("cine 30 x 512^2 %s at 20 ms, %s: %.1f frames/s shown (paints, first to last), %d steps in %.3f s, "
                    "longest gap between paints %.1f ms\n",
                    kind, player.HasCache() ? "cached" : "decoded", paints.Rate(), int(player.Steps()), seconds,
                    paints.LongestGapMs());
        cell.removeEventFilter(&paints);
    }
}

// The reference (decoding the file plus drawing its picture in a window already
// shown), then creating the control with its screen and OpenDicom to image 0
// drawn: each the first of the process (fonts, glyphs, caches and threads made
// on first use), then rounds in which the reference, a study opened with the
// cells' placeholders painted one display frame late (as they are) and one
// opened with them painted at once take turns; medians of the rounds.
void OpenFigures(const std::vector<std::string>& files, int rounds)
{
    const Rect cell = CImageCell::GridRect(kControlSide, kControlSide, 1, 1, 0);
    BlitWindow window(QRect(cell.left, cell.top, cell.Width(), cell.Height()));
    const double referenceFirst = DecodeAndBlit(files[0], window);
    // The window on top again and settled, and one untimed run, before it is
    // timed: the reference is taken at its best.
    auto reference = [&] {
        window.window.raise();
        Settle();
        DecodeAndBlit(files[0], window);
        return DecodeAndBlit(files[0], window);
    };
    const int delay = CImageCell::PlaceholderDelayMs();
    std::vector<double> references;
    for (int grid : {1, 2}) {
        std::vector<double> create, deferred, atOnce, gridReferences;
        double first = 0;
        {
            double created = 0;
            std::unique_ptr<Viewer> viewer = CreateViewer(grid, created);
            create.push_back(created);
            Settle();
            first = OpenStudy(*viewer, files);
        }
        for (int r = 0; r < rounds; ++r) {
            gridReferences.push_back(reference());
            for (int turn = 0; turn < 2; ++turn) {
                const bool late = (turn == 0) == (r % 2 == 0);
                CImageCell::SetPlaceholderDelayMs(late ? delay : 0);
                double created = 0;
                std::unique_ptr<Viewer> viewer = CreateViewer(grid, created);
                create.push_back(created);
                Settle();
                (late ? deferred : atOnce).push_back(OpenStudy(*viewer, files));
            }
            CImageCell::SetPlaceholderDelayMs(delay);
        }
        references.insert(references.end(), gridReferences.begin(), gridReferences.end());
        const double ref = Median(gridReferences);
        std::printf("view control with its screen, %d x %d, made and shown: %.1f ms first, %.1f ms after\n", grid,
                    grid, create[0], Median({create.begin() + 1, create.end()}));
        std::printf("OpenDicom to image 0 drawn, %d x %d, %d images: %.1f ms first, %.1f ms after (%.2f times the "
                    "reference of these rounds, %.1f ms); placeholders painted at once: %.1f ms (%.2f times)\n",
                    grid, grid, int(files.size()), first, Median(deferred), Median(deferred) / ref, ref,
                    Median(atOnce), Median(atOnce) / ref);
    }
    std::printf("reference: decode one file, apply its window, draw it in a shown window: %.1f ms first, "
                "%.1f ms after (median of %d rounds)\n",
                referenceFirst, Median(references), int(references.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string folder = argc > 2 ? argv[2] : "/tmp/screens-bench";
    const int n2048 = argc > 3 ? std::atoi(argv[3]) : 30;
    const std::string parts = argc > 4 ? argv[4] : "open,paging,player,cine";
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    auto part = [&parts](const char* name) { return parts.find(name) != std::string::npos; };
    std::filesystem::create_directories(folder);
    InstallScreens();
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i)
        files.push_back(Write(folder, "ct" + std::to_string(i), 1, i + 1, 512, 16));

    if (part("open"))
        OpenFigures(files, rounds);
    if (part("paging")) {
        PagingFigures(files, 512);
        NextFigures(files, 512);
    }
    if (part("paging") && n2048 > 0) {
        std::vector<std::string> large;
        for (int i = 0; i < n2048; ++i)
            large.push_back(Write(folder, "large" + std::to_string(i), 1, i + 1, 2048, 16));
        PagingFigures(large, 2048);
        NextFigures(large, 2048);
    }
    if (part("player"))
        PlayerFigures(files);

    if (!part("cine"))
        return 0;
    const std::string loop = Write(folder, "loop30", 30, 1, 512, 8);
    const std::string rle = folder + "/loop30rle.dcm";
    if (!std::filesystem::exists(rle))
        RunCommand("dcmcrle " + ShellQuote(loop) + " " + ShellQuote(rle));
    CineFigures(loop, "native");
    if (std::filesystem::exists(rle))
        CineFigures(rle, "RLE");
    return 0;
}
