// The camera shell's live display and the file shell's stamping, timed in one run.
//
// Live display: the simulated device "Pewterly.so" sends a new-frame notice 25,
// 50 and 100 times a second with a 768 x 576 store of 8 and 24 bits; the camera
// shell shows it in an 800 x 600 control. Printed: frames shown per second beside
// the device's rate, the largest number of redraws pending at once and page
// faults per frame; then, in the frame cycle (right after the device's new
// frame, on alternate frames), the window's unscaled redraw of the frame beside a
// plain memory copy of the same frame's bytes, and the window's paint (medians of
// 40 each); then the same draw and copy repeated back to back (medians of 200)
// and the time of one whole frame, redraw and paint, back to back. Then an 8-bit
// picture kept as 32-bit pixels, Grayscale8 or Indexed8, filled and painted.
//
// Stamping: 100 CT files stamped with ten elements each by the file shell's
// worker, in place, beside dcmtk's dcmodify making the same edits in place (the
// nine public ones: it refuses the private examination-method element).
//
//   capture_bench [SECONDS-PER-RATE]      (default 3)

#include "capture/shell/CImageCard.h"
#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/shell/LivePixels.h"
#include "capture/shell/LiveVideoWindow.h"
#include "capture/shell/StampQueue.h"
#include "platform/automation/Variant.h"
#include "platform/loop/PumpingWait.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <sys/mman.h>
#include <sys/resource.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kCtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

struct Stamp {
    int code;
    const char* tag;
    const char* value;
};
// Ten stamped elements: PassCommand code, tag for dcmodify, value.
const Stamp kStamps[] = {
    {1, "(0010,0020)", "BENCH-0001"},       {2, "(0010,0010)", "Bench^Patient"},
    {4, "(0010,0030)", "19700101"},          {3, "(0010,0040)", "O"},
    {8, "(0020,0010)", "S0001"},             {100, "(0018,0015)", "CHEST"},
    {101, "(4001,4000)", "Method text"},     {102, "(0018,1301)", "Technique"},
    {103, "(0008,1030)", "Study described"}, {104, "(0008,103E)", "Series described"},
};

// Read after timed copies and draws, so none can be left out as unused.
volatile unsigned g_sink = 0;

// The median time of one call of work(i), in microseconds.
double MedianUs(int rounds, const std::function<void(int)>& work)
{
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        clock.restart();
        work(i);
        times.push_back(clock.nsecsElapsed() / 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median time of one frame as the live window shows it: a redraw requested
// and served (the card draws into the back buffer) and the window repainted from
// the back buffer into its backing store. Queued calls are run between frames,
// untimed.
double FrameUs(LiveVideoWindow& window)
{
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        clock.restart();
        window.RequestRedraw();
        window.HandleNotice(VXD_NOTICE_LAYOUT, 1111, 0);  // the redraw the request queues
        window.repaint();
        times.push_back(clock.nsecsElapsed() / 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Memory of its own for the cold-write measurement: `bytes` rounded up to 2 MB,
// aligned to 2 MB, in 2 MB pages or (largePages false) kept in 4 KB pages.
struct OwnMemory {
    std::uint8_t* at = nullptr;
    std::size_t size = 0;
    OwnMemory(std::size_t bytes, bool largePages)
    {
        const std::size_t large = std::size_t(2) << 20;
        size = (bytes + large - 1) / large * large;
        void* raw = mmap(nullptr, size + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return;
        at = static_cast<std::uint8_t*>(raw) + (large - reinterpret_cast<std::uintptr_t>(raw) % large) % large;
        madvise(at, size, largePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(at, 1, size);
        m_raw = raw;
        m_mapped = size + large;
    }
    ~OwnMemory()
    {
        if (m_raw != nullptr)
            munmap(m_raw, m_mapped);
    }
    OwnMemory(const OwnMemory&) = delete;
    OwnMemory& operator=(const OwnMemory&) = delete;

private:
    void* m_raw = nullptr;
    std::size_t m_mapped = 0;
};

#if defined(__x86_64__)
// The grey row as it was drawn before it asked for its output lines ahead: the
// same shuffles and aligned stores, nothing else (`count` a multiple of 16, out
// on a 32-byte boundary).
__attribute__((target("avx2"))) void GreyRowStoresOnly(const std::uint8_t* in, std::uint32_t* out, int count)
{
    const __m256i first = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1,
                                           6, 6, 6, -1, 7, 7, 7, -1);
    const __m256i second = _mm256_setr_epi8(8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1, 12, 12, 12, -1,
                                            13, 13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    for (int x = 0; x + 16 <= count; x += 16) {
        const __m256i grey = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + x),
                           _mm256_or_si256(_mm256_shuffle_epi8(grey, first), alpha));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + x + 8),
                           _mm256_or_si256(_mm256_shuffle_epi8(grey, second), alpha));
    }
}
#endif

// Where an 8-bit frame's time goes when its destination has left the caches, as
// in the frame cycle: a 768 x 576 grey frame, written afresh before each timing
// (as the device's copy leaves it), drawn into 32-bit pixels of memory last
// written 40 ms earlier (the thread sleeping meanwhile, as the window's thread
// does between frames at 25 per second), in 4 KB and in 2 MB pages; the grey row
// with only its stores, the grey row as drawn now (asking 4 KB ahead), and a
// memcpy of the frame's 442 KB. Interleaved, medians of 25 each; the write rate
// counts the bytes each writes.
void ColdWrites()
{
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx2"))
        return;
    const int w = 768, h = 576;
    const std::size_t frameBytes = std::size_t(w) * h, pictureBytes = frameBytes * 4;
    std::vector<std::uint8_t> frame(frameBytes);
    OwnMemory small(pictureBytes, false), large(pictureBytes, true);
    OwnMemory smallCopy(frameBytes, false), largeCopy(frameBytes, true);
    if (small.at == nullptr || large.at == nullptr || smallCopy.at == nullptr || largeCopy.at == nullptr)
        return;
    const char* const names[] = {"grey row, stores only", "grey row, asking ahead", "memcpy of the frame"};
    std::vector<double> times[6];
    for (int round = 0; round < 6 * 25; ++round) {
        const int variant = round % 6;
        const bool largePages = variant >= 3;
        std::this_thread::sleep_for(40ms);
        std::memset(frame.data(), round, frameBytes);
        auto* picture = reinterpret_cast<std::uint32_t*>((largePages ? large : small).at);
        QElapsedTimer clock;
        clock.start();
        switch (variant % 3) {
        case 0:
            for (int y = 0; y < h; ++y)
                GreyRowStoresOnly(frame.data() + std::size_t(h - 1 - y) * w, picture + std::size_t(y) * w, w);
            break;
        case 1:
            for (int y = 0; y < h; ++y)
                live_pixels::GreyRow(frame.data() + std::size_t(h - 1 - y) * w, picture + std::size_t(y) * w, w);
            break;
        default:
            std::memcpy((largePages ? largeCopy : smallCopy).at, frame.data(), frameBytes);
            break;
        }
        times[variant].push_back(clock.nsecsElapsed() / 1e3);
        g_sink = g_sink + (largePages ? large : small).at[std::size_t(round) * 64 % pictureBytes];
    }
    std::printf("\n8-bit frame into memory last written 40 ms ago   4 KB pages      2 MB pages\n");
    for (int kind = 0; kind < 3; ++kind) {
        std::printf("  %-46s", names[kind]);
        const double bytes = kind == 2 ? double(frameBytes) : double(pictureBytes);
        for (int pages = 0; pages < 2; ++pages) {
            std::vector<double>& t = times[pages * 3 + kind];
            std::sort(t.begin(), t.end());
            const double us = t[t.size() / 2];
            std::printf(" %5.0f us %4.1f GB/s", us, bytes / us / 1e3);
        }
        std::printf("\n");
    }
#endif
}

// Ways to keep an 8-bit picture for the screen, each converted (or copied) and
// then painted into an 800 x 600 picture of the screen's format, as a paint event
// paints the back buffer into the window's backing store.
void BackBufferFormats()
{
    const int w = 768, h = 576;
    std::vector<std::uint8_t> frame(std::size_t(w) * h);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i * 7);
    QImage screen(800, 600, QImage::Format_RGB32);
    QList<QRgb> identity;
    for (int i = 0; i < 256; ++i)
        identity << qRgb(i, i, i);
    std::printf("\n8-bit picture kept as   fill-us  paint-us  fill+paint-us\n");
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8, QImage::Format_Indexed8}) {
        QImage back(w, h, format);
        if (format == QImage::Format_Indexed8)
            back.setColorTable(identity);
        const double fillUs = MedianUs(200, [&](int) {
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* in = frame.data() + std::size_t(y) * w;
                if (format == QImage::Format_RGB32)
                    live_pixels::GreyRow(in, reinterpret_cast<std::uint32_t*>(back.scanLine(y)), w);
                else
                    std::memcpy(back.scanLine(y), in, std::size_t(w));
            }
        });
        const double paintUs = MedianUs(200, [&](int) {
            QPainter painter(&screen);
            painter.drawImage(QPoint(16, 12), back);
        });
        const char* name = format == QImage::Format_RGB32       ? "RGB32 (drawn now)"
                           : format == QImage::Format_Grayscale8 ? "Grayscale8"
                                                                 : "Indexed8, grey table";
        std::printf("  %-21s %-8.0f %-9.0f %-9.0f\n", name, fillUs, paintUs, fillUs + paintUs);
    }
}

// Times the live window's work at its real moment in the frame cycle. The device
// copies each new frame into its store on the window's thread and then posts the
// new-frame notice, which queues one redraw. Right after that notice, on
// alternate frames, the probe either copies the store's frame (the bytes the draw
// reads) into memory of its own in 2 MB pages (as the back buffer lies), or runs
// the window's redraw itself (the card drawing the frame into the window's back
// buffer; the queued redraw then finds nothing pending). So both read the same
// just-written frame, and both write a destination last written one or two frame
// periods earlier, which the window's paint and everything else running meanwhile
// have pushed out of the caches as far as they push it; each is timed alone.
class FrameCycleProbe {
public:
    FrameCycleProbe(LiveVideoWindow& window, const CImageCard& card)
        : m_window(window), m_frame(card.Bits()), m_bytes(card.Stride() * std::size_t(card.Height())),
          m_to(m_bytes, true), m_lastRequested(window.Requested())
    {
    }

    // Times the window's paint events (the back buffer copied into the window's
    // backing store).
    template <typename Deliver>
    bool Paint(QObject* receiver, QEvent* event, Deliver deliver)
    {
        if (receiver != &m_window || event->type() != QEvent::Paint)
            return deliver();
        QElapsedTimer clock;
        clock.start();
        const bool result = deliver();
        m_paints.push_back(clock.nsecsElapsed() / 1e3);
        return result;
    }

    // Called after every event the application delivers.
    void AfterEvent()
    {
        const std::uint64_t requested = m_window.Requested();
        if (requested == m_lastRequested)
            return;
        m_lastRequested = requested;
        if (requested == m_window.Served() || m_frame == nullptr || m_to.at == nullptr)
            return;  // drawn at once (not the new-frame path)
        m_clock.restart();
        if (m_round++ % 2 == 0) {
            std::memcpy(m_to.at, m_frame, m_bytes);
            m_copies.push_back(m_clock.nsecsElapsed() / 1e3);
            g_sink = g_sink + m_to.at[m_round % m_bytes];
        } else {
            m_window.HandleNotice(VXD_NOTICE_LAYOUT, 1111, 0);
            m_redraws.push_back(m_clock.nsecsElapsed() / 1e3);
        }
    }

    double CopyUs() const { return Median(m_copies); }
    double RedrawUs() const { return Median(m_redraws); }
    double PaintUs() const { return Median(m_paints); }
    std::size_t Samples() const { return std::min(m_copies.size(), m_redraws.size()); }

private:
    static double Median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    LiveVideoWindow& m_window;
    const std::uint8_t* m_frame;
    std::size_t m_bytes;
    OwnMemory m_to;  // in 2 MB pages, as the back buffer
    std::uint64_t m_lastRequested;
    std::uint64_t m_round = 0;
    QElapsedTimer m_clock;
    std::vector<double> m_copies, m_redraws, m_paints;
};

FrameCycleProbe* g_cycleProbe = nullptr;

// The application with the frame-cycle probe behind every delivered event.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (g_cycleProbe == nullptr)
            return QApplication::notify(receiver, event);
        const bool result =
            g_cycleProbe->Paint(receiver, event, [&] { return QApplication::notify(receiver, event); });
        g_cycleProbe->AfterEvent();
        return result;
    }
};

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void LiveDisplay(const fs::path& folder, int seconds)
{
    std::printf("%-37s | in the frame cycle, 40 each           | back to back, 200 each\n", "");
    std::printf("%-6s %-4s %-7s %-6s %-4s %-6s | %-7s %-7s %-5s %-8s | %-7s %-7s %-5s %-9s %-8s\n", "rate/s", "bits",
                "shown/s", "shown%", "pend", "faults", "draw-us", "copy-us", "ratio", "paint-us", "draw-us", "copy-us",
                "ratio", "copy32-us", "frame-us");
    for (int bits : {8, 24}) {
        for (int rate : {25, 50, 100}) {
            std::ofstream(folder / "Pewterly.INI")
                << "[DEVICE]\r\nWidth=768\r\nHeight=576\r\nBits=" << bits << "\r\nCapacity=4\r\nRate=" << rate << "\r\n";
            CZAZOZOzovovOvoreCtrl control;
            control.resize(800, 600);
            control.show();
            if (!control.SelectDevice("Pewterly")) {
                std::printf("Pewterly.so not bound\n");
                return;
            }
            LiveVideoWindow* window = control.Window();
            CImageCard* card = window->Card();
            platform::PumpFor(300ms);
            std::uint64_t maxPending = 0;
            QTimer probe;
            QObject::connect(&probe, &QTimer::timeout, [&] {
                maxPending = std::max(maxPending, window->Requested() - window->Served());
            });
            probe.start(1);
            const std::uint64_t served0 = window->Served();
            const long faults0 = MinorFaults();
            QElapsedTimer clock;
            clock.start();
            platform::PumpFor(std::chrono::seconds(seconds));
            const double elapsed = clock.nsecsElapsed() / 1e9;
            const std::uint64_t frames = window->Served() - served0;
            const double faultsPerFrame = double(MinorFaults() - faults0) / double(std::max<std::uint64_t>(1, frames));
            const double shown = double(frames) / elapsed;
            probe.stop();

            // Then at least 40 frames each copied and drawn in the frame cycle.
            FrameCycleProbe cycle(*window, *card);
            g_cycleProbe = &cycle;
            platform::PumpUntil([&] { return cycle.Samples() >= 40; }, 20s);
            g_cycleProbe = nullptr;

            // One unscaled draw of the whole frame, beside a copy of the same
            // frame's bytes, each repeated back to back (what stays in the caches
            // stays there). Medians: on a shared machine a mean is mostly other
            // programs' time slices. The device's thread waits meanwhile: its
            // frame copy runs on this thread, which is not looping.
            QImage target(768, 576, QImage::Format_RGB32);
            const int rounds = 200;
            const double drawUs = MedianUs(rounds, [&](int) { card->Draw(target, 768, 576); });
            const std::size_t bytes = card->Stride() * std::size_t(card->Height());
            std::vector<std::uint8_t> to(bytes, 1);
            const double copyUs = MedianUs(rounds, [&](int i) {
                std::memcpy(to.data(), card->Bits(), bytes);
                g_sink = g_sink + to[std::size_t(i) % bytes];
            }) + 1e-9;
            // The bytes a draw writes: the frame as 32-bit pixels.
            std::vector<std::uint8_t> from32(768u * 576u * 4u, 1), to32(from32.size());
            const double copy32Us = MedianUs(rounds, [&](int i) {
                from32[std::size_t(i) % from32.size()] = std::uint8_t(i);
                std::memcpy(to32.data(), from32.data(), from32.size());
            });
            // One frame as the window shows it: a redraw into the window's back
            // buffer, then the window painted from it.
            const double frameUs = FrameUs(*window);
            std::printf("%-6d %-4d %-7.1f %-6.1f %-4llu %-6.2f | ", rate, bits, shown, 100.0 * shown / rate,
                        static_cast<unsigned long long>(maxPending), faultsPerFrame);
            std::printf("%-7.0f %-7.0f %-5.1f %-8.0f | ", cycle.RedrawUs(), cycle.CopyUs(),
                        cycle.RedrawUs() / std::max(1e-9, cycle.CopyUs()), cycle.PaintUs());
            std::printf("%-7.0f %-7.0f %-5.1f %-9.0f %-8.0f\n", drawUs, copyUs, drawUs / copyUs, copy32Us, frameUs);
            control.CloseDevice();
        }
    }
}

std::vector<QString> MakeCopies(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::vector<QString> files;
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("ct" + std::to_string(i) + ".dcm");
        fs::copy_file(kCtSmall, file, fs::copy_options::overwrite_existing);
        files.push_back(QString::fromStdString(file.string()));
    }
    return files;
}

void Stamping(const fs::path& folder)
{
    const int count = 100;
    // The file shell's worker, each file stamped in place.
    const std::vector<QString> ours = MakeCopies(folder / "shell", count);
    CVEDEZEdadUdezaCtrl shell;
    bool finished = false;
    shell.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CVEDEZEdadUdezaCtrl::kPassInfo && args[0].ToBStr().value_or("x").isEmpty())
            finished = true;
    });
    QElapsedTimer clock;
    clock.start();
    for (const Stamp& s : kStamps)
        shell.PassCommand(s.code, s.value);
    for (const QString& file : ours) {
        shell.PassCommand(46, file);
        shell.PassCommand(47, file);
        shell.PassCommand(49, "");
    }
    shell.BeginWait();
    platform::PumpUntil([] { return StampQueue::Instance().WorkerGone(); }, 120s);
    const double workerSeconds = clock.nsecsElapsed() / 1e9;
    platform::PumpUntil([&] { return finished; }, 120s);
    const double shellSeconds = clock.nsecsElapsed() / 1e9;

    // dcmodify, one process for all files, no backups.
    const std::vector<QString> theirs = MakeCopies(folder / "dcmodify", count);
    QStringList args{"-nb", "-q"};
    // dcmodify cannot insert a private element it has no dictionary entry for:
    // it makes the nine public edits only (less work than ours).
    for (const Stamp& s : kStamps)
        if (std::strncmp(s.tag, "(4001", 5) != 0)
            args << "-i" << QString("%1=%2").arg(s.tag, s.value);
    for (const QString& file : theirs)
        args << file;
    clock.restart();
    const int status = QProcess::execute("dcmodify", args);
    const double dcmodifySeconds = clock.nsecsElapsed() / 1e9;
    std::printf("\nstamping %d CT files, ten elements each\n", count);
    std::printf("  file shell worker:  %.3f s (%.0f files/s)%s\n", shellSeconds, count / shellSeconds,
                finished ? "" : "  [did not finish]");
    std::printf("  (worker done after %.3f s; the rest is the 40 ms reporting timer)\n", workerSeconds);
    std::printf("  dcmodify (9 edits): %.3f s (%.0f files/s)%s\n", dcmodifySeconds, count / dcmodifySeconds,
                status == 0 ? "" : "  [dcmodify failed]");
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir temp;
    const fs::path folder = temp.path().toStdString();
    const fs::path bin = fs::path(QCoreApplication::applicationDirPath().toStdString());
    fs::create_symlink(bin / "Pewterly.so", folder / "Pewterly.so");
    platform::SetProgramFolder(folder);
    std::printf("live display, Pewterly 768 x 576, %d s per rate, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    LiveDisplay(folder, seconds);
    ColdWrites();
    BackBufferFormats();
    Stamping(folder);
    return 0;
}
