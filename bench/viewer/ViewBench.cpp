// The view control opening a series of 300 generated 512 × 512 16-bit CT files:
// OpenDicom to image 0's picture painted and to StatusChange(0, 1, 0) and every
// picture rendered, beside dcmtk decoding the same files to 8-bit pictures in
// process (image 0's picture painted the same way, then all 300), in the same
// run; the resident memory per loaded image (window/level thread idle) beside the
// raw pixel size; native frame decoding beside a copy of the frame's bytes from
// the page cache.
// "Painted": the screen here is a stand-in with no window; when image 0's
// rendered picture reaches it, it paints that picture with QPainter into a
// 512 × 512 offscreen canvas, and dcmtk's image 0 is painted into the same kind
// of canvas. Both sides keep every image until their round's clock stops (the
// control holds its 300, dcmtk's 300 are kept in a list), and one untimed round
// of each warms both allocators and the page cache first.
// Each round times dcmtk and the view control one after the other (which goes
// first alternates), so both meet the same load; medians of the rounds are shown.
// Run: build/bin/view_bench [count] [rounds]   (needs python3-pydicom to make the files)

#include "bench/common/BenchTools.h"
#include "platform/core/UniqueFd.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLoadingImage.h"

#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "platform/handles/DibImage.h"
#include "platform/handles/PackedDib.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Paints a picture into a 512 × 512 canvas, as a 1 × 1 screen of that size would.
void PaintToCanvas(const QImage& picture)
{
    static QImage canvas(512, 512, QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.drawImage(canvas.rect(), picture);
}

// A screen that paints image 0's rendered picture when it reaches it, and notes when.
class TimingScreen : public IViewScreen {
public:
    QWidget* Widget() override { return nullptr; }
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        if (message == ViewMessage::Update && (code == VU_IMAGE_CHANGED || code == VU_REFRESH_IMAGE) && m_first &&
            param == reinterpret_cast<intptr_t>(m_first) && !m_shown) {
            const uint32_t flags = m_first->Flags();
            if (m_first->m_displayDib && !(flags & kImageRender)) {
                PaintToCanvas(platform::DibImage::ToQImage(platform::PackedDib::Lock(m_first->m_displayDib)));
                m_shown = Clock::now();
            }
        }
        return 0;
    }
    platform::Handle SelectionRegion(CImageObject*) override { return 0; }

    CImageObject* m_first = nullptr;
    std::optional<Clock::time_point> m_shown;
};

double TimePerCall(const std::function<void()>& call, double budget = 0.5)
{
    call();
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        call();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < budget);
    return elapsed / calls;
}

// dcmtk's picture of a file: decoded, windowed to 8 bits; kept in `kept`. With
// `paint` the picture is painted as the screen paints image 0.
bool DcmtkTo8Bit(const std::string& path, std::vector<std::unique_ptr<DicomImage>>& kept, bool paint = false)
{
    auto image = std::make_unique<DicomImage>(path.c_str());
    if (image->getStatus() != EIS_Normal)
        return false;
    image->setMinMaxWindow();
    const void* pixels = image->getOutputData(8);
    if (!pixels)
        return false;
    if (paint) {
        const int width = int(image->getWidth()), height = int(image->getHeight());
        PaintToCanvas(QImage(static_cast<const uchar*>(pixels), width, height, width, QImage::Format_Grayscale8));
    }
    kept.push_back(std::move(image));
    return true;
}


double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct ControlRun {
    double firstShown = -1;  // OpenDicom to image 0's picture on the screen
    double allLoaded = -1;   // OpenDicom to StatusChange(0, 1, 0)
    double allRendered = -1;
    long growthKiB = 0;  // resident growth once every picture is rendered and the thread idle
};

// A new view control opens the series: the times of image 0 and of the whole load.
ControlRun OpenInControl(const std::vector<std::string>& files)
{
    ControlRun run;
    auto control = std::make_unique<CTessarinCtrl>();
    TimingScreen* screen = nullptr;
    control->SetScreenFactory([&screen](int, QWidget*, IViewControl&) {
        auto s = std::make_unique<TimingScreen>();
        screen = s.get();
        return std::unique_ptr<IViewScreen>(std::move(s));
    });
    std::optional<Clock::time_point> finished;
    control->Events().Advise([&finished](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CTessarinCtrl::kStatusChange && args[0].ToI4() == 0 && !finished)
            finished = Clock::now();
    });
    const int study = control->NewDicom();
    for (const auto& f : files)
        control->AddFile(study, QString::fromStdString(f), 0);
    control->SetView(1, 1);
    control->OpenDicom(control->NewDicom());  // makes the screen before timing
    const long before = ResidentKiB();
    // The screen exists: name image 0 before the load starts.
    screen->m_first = control->Model().FindStudy(platform::Handle(study))->series[0];
    const auto t0 = Clock::now();
    control->OpenDicom(study);
    platform::PumpUntil([&] { return finished.has_value() && screen->m_shown.has_value(); }, std::chrono::minutes(5));
    run.firstShown = screen->m_shown ? Ms(t0, *screen->m_shown) : -1;
    run.allLoaded = finished ? Ms(t0, *finished) : -1;
    // Window/level thread idle: every picture rendered.
    const auto* series = &control->Model().FindStudy(platform::Handle(study))->series;
    platform::PumpUntil(
        [&] {
            for (CImageObject* i = (*series)[0]; i; i = i->GetNext())
                if (!i->m_displayDib || (i->Flags() & (kImageRender | kImageBusy)))
                    return false;
            return true;
        },
        std::chrono::minutes(5));
    run.allRendered = Ms(t0, Clock::now());
    platform::PumpFor(std::chrono::milliseconds(300));
    run.growthKiB = ResidentKiB() - before;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QApplication app(argc, argv);
    const test_support::TempFolder work;
    const std::string folder = work.Path();
    if (std::system(("/usr/bin/python3 " MAKE_CT_FILES " " + folder + " " + std::to_string(count)).c_str()) != 0) {
        std::fprintf(stderr, "view_bench: could not make the CT files\n");
        return 1;
    }
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/ct%04d.dcm", i);
        files.push_back(folder + name);
    }
    // Read every file once so both readers start from the page cache.
    for (const auto& f : files)
        std::ifstream(f, std::ios::binary).ignore(std::numeric_limits<std::streamsize>::max());

    // dcmtk's round: image 0 painted, then the other images, every image kept
    // until the clock stops.
    auto dcmtkRound = [&files](double& first, double& all) {
        std::vector<std::unique_ptr<DicomImage>> kept;
        kept.reserve(files.size());
        const auto t0 = Clock::now();
        bool ok = DcmtkTo8Bit(files[0], kept, true);
        first = Ms(t0, Clock::now());
        for (size_t i = 1; i < files.size(); ++i)
            ok = DcmtkTo8Bit(files[i], kept) && ok;
        all = Ms(t0, Clock::now());
        if (!ok) {
            std::fprintf(stderr, "view_bench: dcmtk could not read every file\n");
            std::exit(1);
        }
    };
    // One untimed round of each: dcmtk's dictionary, both allocators and the
    // page cache warm before the clock runs.
    {
        double first = 0, all = 0;
        dcmtkRound(first, all);
        OpenInControl(files);
    }

    std::printf("view_bench: %d files of 512 x 512 16-bit CT, %d rounds (ms), load average %s\n", count, rounds,
                bench::LoadAverage().c_str());
    std::printf("  image 0: to its picture painted; loaded: to StatusChange(0, 1, 0); rendered: every\n"
                "  picture made (dcmtk all: every file decoded to its 8-bit picture, the equal work)\n");
    std::printf("  round  image 0  dcmtk 0  ratio   loaded  dcmtk all  ratio  rendered  ratio\n");
    std::vector<double> firstRatios, allRatios, firsts, dcmtkFirsts, alls, dcmtkAlls, rendered, renderedRatios;
    long growthKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        double dcmtkFirst = 0, dcmtkAll = 0;
        ControlRun run;
        if (round % 2 == 0) {
            dcmtkRound(dcmtkFirst, dcmtkAll);
            run = OpenInControl(files);
        } else {
            run = OpenInControl(files);
            dcmtkRound(dcmtkFirst, dcmtkAll);
        }
        if (round == 0)
            growthKiB = run.growthKiB;
        std::printf("  %5d  %7.2f  %7.2f  %5.2f  %7.1f  %9.1f  %5.2f  %8.1f  %5.2f\n", round, run.firstShown,
                    dcmtkFirst, run.firstShown / dcmtkFirst, run.allLoaded, dcmtkAll, run.allLoaded / dcmtkAll,
                    run.allRendered, run.allRendered / dcmtkAll);
        rendered.push_back(run.allRendered);
        renderedRatios.push_back(run.allRendered / dcmtkAll);
        firsts.push_back(run.firstShown);
        dcmtkFirsts.push_back(dcmtkFirst);
        firstRatios.push_back(run.firstShown / dcmtkFirst);
        alls.push_back(run.allLoaded);
        dcmtkAlls.push_back(dcmtkAll);
        allRatios.push_back(run.allLoaded / dcmtkAll);
    }

    std::printf("  median %7.2f  %7.2f  %5.2f  %7.1f  %9.1f  %5.2f  %8.1f  %5.2f   (targets: ratios <= 2 and <= 1.5)\n",
                Median(firsts), Median(dcmtkFirsts), Median(firstRatios), Median(alls), Median(dcmtkAlls),
                Median(allRatios), Median(rendered), Median(renderedRatios));
    std::printf("  load average after %s\n", bench::LoadAverage().c_str());

    // Native frame decoding beside a copy of the frame's bytes from the page cache.
    auto* first = new CImageObject(files[0]);
    CLoadingImage oneShot;
    if (!oneShot.LoadOne(first)) {
        std::fprintf(stderr, "view_bench: could not load %s\n", files[0].c_str());
        return 1;
    }
    const double decode = TimePerCall([&] {
        first->TryAcquireBusy();
        oneShot.ReadImageFrame(first, 0);
        first->ReleaseBusy();
    });
    first->Unlink();
    std::vector<char> buffer(512 * 512 * 2);
    const platform::UniqueFd fd(::open(files[0].c_str(), O_RDONLY | O_CLOEXEC));
    const off_t offset = off_t(std::filesystem::file_size(files[0]) - buffer.size());
    const double copy = TimePerCall([&] {
        if (::pread(fd.Get(), buffer.data(), buffer.size(), offset) != ssize_t(buffer.size()))
            std::abort();
    });

    std::printf("  resident growth per image  %8.1f KiB  raw pixels 512 KiB        ratio %.2f (target <= 2)\n",
                double(growthKiB) / count, double(growthKiB) / count / 512.0);
    std::printf("  native frame decode        %8.3f ms   page-cache copy 512 KiB  %8.3f ms   ratio %.1f (target <= 5)\n",
                decode * 1e3, copy * 1e3, decode / copy);
    return 0;
}
