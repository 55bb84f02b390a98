// The camera shell's live display and the file shell's stamping, timed in one run.
//
// Live display: the simulated device "Pewterly.so" sends a new-frame notice 25,
// 50 and 100 times a second with a 768 x 576 store of 8 and 24 bits; the camera
// shell shows it in an 800 x 600 control. Printed: frames shown per second beside
// the device's rate, the largest number of redraws pending at once, and the time
// of one unscaled draw of the frame beside a plain memory copy of its bytes
// (medians of 200 single timings).
//
// Stamping: 100 CT files stamped with ten elements each by the file shell's
// worker, in place, beside dcmtk's dcmodify making the same edits in place (the
// nine public ones: it refuses the private examination-method element).
//
//   capture_bench [SECONDS-PER-RATE]      (default 3)

#include "capture/shell/CImageCard.h"
#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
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
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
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

void LiveDisplay(const fs::path& folder, int seconds)
{
    std::printf("%-8s %-5s %-8s %-8s %-10s %-9s %-9s %-6s %-10s\n", "rate/s", "bits", "shown/s", "shown%", "max-pend",
                "draw-us", "copy-us", "ratio", "copy32-us");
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
            platform::PumpFor(300ms);
            std::uint64_t maxPending = 0;
            QTimer probe;
            QObject::connect(&probe, &QTimer::timeout, [&] {
                maxPending = std::max(maxPending, window->Requested() - window->Served());
            });
            probe.start(1);
            const std::uint64_t served0 = window->Served();
            QElapsedTimer clock;
            clock.start();
            platform::PumpFor(std::chrono::seconds(seconds));
            const double elapsed = clock.nsecsElapsed() / 1e9;
            const double shown = double(window->Served() - served0) / elapsed;
            probe.stop();

            // One unscaled draw of the whole frame, beside a copy of its bytes.
            // Each timed alone, the median kept: on a shared machine a mean is
            // mostly other programs' time slices.
            CImageCard* card = window->Card();
            QImage target(768, 576, QImage::Format_RGB32);
            const int rounds = 200;
            const double drawUs = MedianUs(rounds, [&](int) { card->Draw(target, 768, 576); });
            const std::size_t bytes = ((768u * (bits / 8) + 3) & ~3u) * 576u;
            std::vector<std::uint8_t> from(bytes, 1), to(bytes);
            const double copyUs = MedianUs(rounds, [&](int i) {
                from[std::size_t(i) % bytes] = std::uint8_t(i);
                std::memcpy(to.data(), from.data(), bytes);
            }) + 1e-9;
            // The bytes a draw writes: the frame as 32-bit pixels.
            std::vector<std::uint8_t> from32(768u * 576u * 4u, 1), to32(from32.size());
            const double copy32Us = MedianUs(rounds, [&](int i) {
                from32[std::size_t(i) % from32.size()] = std::uint8_t(i);
                std::memcpy(to32.data(), from32.data(), from32.size());
            });
            std::printf("%-8d %-5d %-8.1f %-8.1f %-10llu %-9.0f %-9.0f %-6.1f %-10.0f\n", rate, bits, shown,
                        100.0 * shown / rate, static_cast<unsigned long long>(maxPending), drawUs, copyUs,
                        drawUs / copyUs, copy32Us);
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
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir temp;
    const fs::path folder = temp.path().toStdString();
    const fs::path bin = fs::path(QCoreApplication::applicationDirPath().toStdString());
    fs::create_symlink(bin / "Pewterly.so", folder / "Pewterly.so");
    platform::SetProgramFolder(folder);
    std::printf("live display, Pewterly 768 x 576, %d s per rate, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    LiveDisplay(folder, seconds);
    Stamping(folder);
    return 0;
}
