// Capture library timings with the simulated device "Pewterly.so":
// - a continuous capture of 64 frames at device rates 25 and 50 (the device
//   delivers its frames at that rate) beside 64 / rate, median of five;
// - cine of the general panel at a 40 ms period and of the DSA panel at 10 and
//   40 ms: SelectFrame calls per second over 10 s (the device's call log) beside
//   the set rate;
// - SaveCurrentFrame of a 768 x 576 grey frame (file written by the file shell).
// Run: capture_tools_bench [seconds per cine run, default 10]. Offscreen by default.

#include "bench/common/BenchTools.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/panels/CDsaCapturePanel.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/dialogs/NumericEdit.h"
#include "common/loadable/FrameGrabberDevice.h"
#include "platform/loop/PumpingWait.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/TempFolder.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace grapnel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The work folder, set once in main before any benchmark runs; WriteDevice and Open build every
// path from it, and the device library and its config are placed there too.
fs::path g_work;
// The device's call-log function, looked up by name in main; main stops with status 1 before any
// benchmark when it cannot be found, so the functions below call it without a null check.
Pewterly_TestCallLog_t g_log = nullptr;

// The device reads this INI when a control opens it, so each benchmark writes it first, before
// Open; Bits stays 8 and Capacity 128 for every run.
void WriteDevice(int width, int height, int rate)
{
    std::ofstream(g_work / "Pewterly.INI") << "[DEVICE]\r\nWidth=" << width << "\r\nHeight=" << height
                                           << "\r\nBits=8\r\nCapacity=128\r\nRate=" << rate << "\r\n";
}

// Two calls: the first, with no buffer, gives the log's length, and the second fills a buffer one
// byte longer so a terminating zero fits. strlen then trims the string to what was actually
// written.
std::string TakeLog()
{
    std::string text(std::size_t(g_log(nullptr, 0, 0)) + 1, '\0');
    g_log(text.data(), int(text.size()), 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Each occurrence of the marker counts as one SelectFrame call, the figure Cine prints; searching
// again from at + 1 moves past the match just found.
int CountSelects(const std::string& log)
{
    int n = 0;
    for (std::size_t at = log.find("HardwareContorl 1 0 "); at != std::string::npos;
         at = log.find("HardwareContorl 1 0 ", at + 1))
        ++n;
    return n;
}

// Clears the library's config before making the control, so one benchmark's settings do not carry
// into the next; the short pump lets the work queued by CreateTools and the commands run before
// the caller starts timing.
std::unique_ptr<CGrapnelCtrl> Open(const QString& device)
{
    CaptureLibrary::Instance().config = {};
    auto control = std::make_unique<CGrapnelCtrl>();
    const QString folder = QString::fromStdString(g_work.string()) + "/";
    control->SetCurrentPath(folder);
    control->SetImagePath(folder + "images/");
    control->resize(800, 600);
    control->CreateTools(device, 1);
    control->PassCommand(2497, "BENCH");
    control->PassCommand(2499, "");
    platform::PumpFor(std::chrono::milliseconds(50));
    return control;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Five continuous captures of 64 frames; the device delivers rate frames a second.
void ContinuousCapture(int rate)
{
    WriteDevice(768, 576, rate);
    auto control = Open("CT");
    auto* panel = dynamic_cast<CCapturePanel*>(control->Panel());
    panel->Settings().At(CaptureSettings::kContFrames) = 64;
    panel->Settings().At(CaptureSettings::kContInterval) = 1;
    panel->Settings().At(CaptureSettings::kContSave) = 0;
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        panel->StartCapture();
        runs.push_back(Seconds(Clock::now() - start));
        panel->StopCine();
        platform::PumpFor(std::chrono::milliseconds(20));
    }
    // A worked case: at 25/s the device needs 64 / 25 = 2.560 s, so a median of 2.600 s prints
    // +1.56%.
    const double device = 64.0 / rate, median = bench::Median(runs);
    std::printf("continuous capture of 64 frames at %d/s: median %.3f s of 5 (%.3f .. %.3f), device time %.3f s, "
                "%+.2f%%, %ld frames held\n",
                rate, median, *std::min_element(runs.begin(), runs.end()), *std::max_element(runs.begin(), runs.end()),
                device, 100.0 * (median - device) / device, panel->Camera()->GetInfo(ICameraShell::kInfoFramesHeld));
}

// The panel captures 32 frames and takes the new period from edit 1038; cine is then stopped and
// started again before the timed span begins.
template <class Panel> void Cine(const QString& device, int periodMs, int seconds)
{
    WriteDevice(768, 576, 0);
    auto control = Open(device);
    auto* panel = dynamic_cast<Panel*>(control->Panel());
    panel->Settings().At(CaptureSettings::kContFrames) = 32;
    panel->Settings().At(CaptureSettings::kContInterval) = 1;
    panel->StartCapture();
    panel->template findChild<NumericEdit*>("1038")->SetValue(periodMs);
    panel->StopCine();
    panel->StartCine();
    // Discards what the capture and the setup logged, so only calls made during the timed span are
    // counted.
    TakeLog();
    const auto start = Clock::now();
    platform::PumpFor(std::chrono::seconds(seconds));
    const double took = Seconds(Clock::now() - start);
    const int selects = CountSelects(TakeLog());
    // A worked case: 240 calls in 10 s is 24/s against a set rate of 1000 / 40 = 25/s, which
    // prints -4.0%.
    std::printf("%s cine at %d ms: %.2f SelectFrame/s (set rate %.2f/s, %+.1f%%)\n",
                device == "XRA" ? "DSA" : "general", periodMs, selects / took, 1000.0 / periodMs,
                100.0 * (selects / took - 1000.0 / periodMs) / (1000.0 / periodMs));
}

void SaveFrames()
{
    WriteDevice(768, 576, 0);
    auto control = Open("CT");
    auto* panel = dynamic_cast<CCapturePanel*>(control->Panel());
    panel->Button(1077)->click();
    panel->StartCapture();
    panel->StopCine();
    // Twenty timed saves, each kept in milliseconds; the first failure prints a message and
    // returns without printing any timings.
    constexpr int kSaves = 20;
    std::vector<double> saves;
    for (int i = 0; i < kSaves; ++i) {
        const auto start = Clock::now();
        if (!panel->SaveCurrentFrame()) {
            std::printf("SaveCurrentFrame failed\n");
            return;
        }
        saves.push_back(1000 * Seconds(Clock::now() - start));
    }
    std::printf("SaveCurrentFrame of 768 x 576 x 8 bits: median %.1f ms, worst %.1f ms (%d saves)\n", bench::Median(saves),
                *std::max_element(saves.begin(), saves.end()), kSaves);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication below, which picks its platform when it is made.
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    const int seconds = bench::CountArg(argc, argv, 1, 10);
    const test_support::TempFolder work;
    g_work = work.Path();
    // Pewterly.so is expected beside the benchmark's own executable; the symlink and
    // SetProgramFolder make it appear inside the temporary work folder.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    fs::create_symlink(bin / "Pewterly.so", g_work / "Pewterly.so");
    platform::SetProgramFolder(g_work);
    void* library = dlopen((g_work / "Pewterly.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    g_log = library != nullptr ? reinterpret_cast<Pewterly_TestCallLog_t>(dlsym(library, "Pewterly_TestCallLog")) : nullptr;
    if (g_log == nullptr) {
        std::fprintf(stderr, "Pewterly.so not found beside the benchmark\n");
        return 1;
    }
    {
        std::ofstream config(g_work / "capture_data.config", std::ios::binary);
        // One record per entry, CT and DSA, each with its own SOP class and file suffix, all bound
        // to the Pewterly device library and sharing the same UID root.
        for (auto [name, sop, suffix] : {std::tuple{"CT", "1.2.840.10008.5.1.4.1.1.2", "ct"},
                                         std::tuple{"DSA", "1.2.840.10008.5.1.4.1.1.12.1", "xra"}}) {
            CaptureConfigRecord record;
            record.name = name;
            record.deviceLibrary = "Pewterly";
            record.uidRoot = "1.2.826.0.1.3680043.2.1125";
            record.sopClassUid = sop;
            record.suffix = suffix;
            const auto bytes = record.ToBytes();
            config.write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    ContinuousCapture(25);
    ContinuousCapture(50);
    Cine<CCapturePanel>("CT", 40, seconds);
    Cine<CDsaCapturePanel>("XRA", 10, seconds);
    Cine<CDsaCapturePanel>("XRA", 40, seconds);
    SaveFrames();
    CaptureLibrary::Instance().EmptyCapture(false);
    return 0;
}
