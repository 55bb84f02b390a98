// A 2 × 2 film job to dcmtk's print SCP (dcmprscp) on loopback: the print page's
// PrintDoc (film flag set) with four 512 × 512 pictures, beside dcmtk's dcmprscu
// printing a stored print job of the same layout and image size, made once by
// dcmpsprt from four 512 × 512 CT images. Both print to the same dcmprscp, one job
// after the other, alternating; prints the median wall time of each and their
// ratio, and the machine's load average before and after. dcmtk's tools run with
// TCP_NODELAY=1.
// Run: QT_QPA_PLATFORM=offscreen build/bin/film_job_bench [JOBS]

#include "bench/common/BenchTools.h"
#include "viewer/controls/print/CPrintPageViewCtrl.h"
#include "viewer/controls/print/PrintConfigFile.h"

#include "platform/testsupport/LoopbackPort.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<CImageObject> MakeImage(int side, int seed)
{
    auto image = std::make_shared<CImageObject>("bench");
    image->m_displayDib = platform::PackedDib::Create(side, side, 8);
    platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            dib.RowFromTop(y)[x] = std::uint8_t((x ^ y) + seed);
    image->m_samplesPerPixel = 1;
    image->m_numberOfFrames = 1;
    image->SetFlags(kImageLoaded);
    return image;
}


// The print SCP's own entry and the printer entry the dcmtk client prints to, in
// one configuration; the SCP and the client keep their databases apart.
void WriteConfig(const QString& path, const QString& database, const QString& spool, int port)
{
    const std::string common =
        "DisplayFormat=1,1\\1,2\\2,1\\2,2\\2,3\\3,2\\3,3\\4,4\n"
        "FilmSizeID = 8INX10IN\\10INX12IN\\10INX14IN\\11INX14IN\\14INX14IN\\14INX17IN\\24CMX24CM\\24CMX30CM\n"
        "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\nMagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\n"
        "ImplicitOnly = true\nSupports12Bit = false\nSupportsPresentationLUT = false\nMaxPDU = 16384\n";
    std::ofstream(path.toStdString())
        << "[[GENERAL]]\n[DATABASE]\nDirectory = " << database.toStdString() << "\n[PRINT]\nDirectory = "
        << spool.toStdString() << "\nDeletePrintJobs = true\n[NETWORK]\nAetitle = FILMSCU\n"
        << "[[COMMUNICATION]]\n[PRINTSCP]\nAetitle = PRINT_SCP\nDescription = bench\nHostname = 127.0.0.1\nPort = "
        << port << "\nType = LOCALPRINTER\nBorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\n"
        << "FilmDestination = MAGAZINE\\PROCESSOR\nMaxDensity = 320\nMinDensity = 20\n"
        << common << "[FILMPRINTER]\nAetitle = PRINT_SCP\nDescription = bench printer\nHostname = 127.0.0.1\nPort = "
        << port << "\nType = PRINTER\nSupportsImageSize = false\nSupportsDecimateCrop = false\nSupportsTrim = false\n"
        << common;
}

int Run(const QStringList& command, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.front(), command.mid(1));
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    // dcmtk's tools send without Nagle's delay only when told so; every peer here is
    // on loopback and gets the same setting.
    qputenv("TCP_NODELAY", "1");
    QApplication app(argc, argv);
    const int jobs = bench::CountArg(argc, argv, 1, 15);
    const std::string loadBefore = bench::LoadAverage();

    QTemporaryDir dir;
    const QString input = dir.filePath("ct"), jobDb = dir.filePath("jobdb"), scpDb = dir.filePath("scpdb");
    for (const QString& folder : {input, jobDb, scpDb, dir.filePath("spool")})
        QDir().mkpath(folder);
    const int port = test_support::FreeLoopbackPort();
    const QString scpConfig = dir.filePath("scp.cfg"), jobConfig = dir.filePath("job.cfg");
    WriteConfig(scpConfig, scpDb, dir.filePath("spool"), port);
    WriteConfig(jobConfig, jobDb, dir.filePath("spool"), port);
    // dcmprscu's start-up: the same stored job to a printer port nobody listens
    // on, so the run loads its dictionary, configuration and job, and stops at
    // the refused connection.
    const QString startUpConfig = dir.filePath("closed.cfg");
    WriteConfig(startUpConfig, jobDb, dir.filePath("spool"), test_support::FreeLoopbackPort());

    // The stored job: four 512 × 512 CT images laid out 2 × 2 by dcmpsprt.
    QString text;
    if (Run({"/usr/bin/python3", QStringLiteral(BENCH_CT_SCRIPT), input, "4"}, &text) != 0) {
        std::fprintf(stderr, "could not make the CT images: %s\n", qPrintable(text));
        return 1;
    }
    QStringList make = {"dcmpsprt", "-c", jobConfig, "-p", "FILMPRINTER", "--layout", "2", "2"};
    for (const QString& name : QDir(input).entryList({"*.dcm"}, QDir::Files, QDir::Name))
        make << input + "/" + name;
    if (Run(make, &text) != 0) {
        std::fprintf(stderr, "dcmpsprt failed: %s\n", qPrintable(text));
        return 1;
    }
    const QStringList stored = QDir(jobDb).entryList({"SP_*"}, QDir::Files);
    if (stored.size() != 1) {
        std::fprintf(stderr, "no stored print job\n");
        return 1;
    }
    const QString job = jobDb + "/" + stored.front();

    QProcess scp;
    scp.setStandardOutputFile(QProcess::nullDevice());
    scp.setStandardErrorFile(QProcess::nullDevice());
    scp.start("dcmprscp", {"-c", scpConfig, "-p", "PRINTSCP"});
    if (!scp.waitForStarted(10000)) {
        std::fprintf(stderr, "dcmprscp did not start\n");
        return 1;
    }
    for (int i = 0; i < 100 && !test_support::AcceptsConnections(port); ++i)
        QThread::msleep(50);

    // The print page: 2 × 2, four 512 × 512 pictures, texts hidden (as dcmpsprt's).
    std::vector<std::shared_ptr<CImageObject>> images;
    CPrintPageViewCtrl page;
    page.resize(800, 800);
    page.SetPrintPage(2, 2, 0);
    for (int i = 0; i < 4; ++i) {
        images.push_back(MakeImage(512, 40 * i));
        page.SetImage(std::int32_t(platform::HandleTable::Instance().Add(platform::HandleKind::Image, images.back())),
                      1);
    }
    page.CallAPI(5, 0, 0);
    PrintConfigHeader& header = ModulePrintConfig().header;
    header = PrintConfigHeader{};
    header.flags = kPrintOnFilm;
    std::snprintf(header.title, sizeof header.title, "PRINT_SCP");
    std::snprintf(header.host, sizeof header.host, "127.0.0.1");
    header.port = port;

    std::vector<double> ours, dcmtk, startUp;
    int failures = 0;
    for (int i = 0; i < jobs; ++i) {
        QElapsedTimer clock;
        clock.start();
        failures += !page.PrintDoc();
        ours.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        failures += Run({"dcmprscu", "-c", jobConfig, "-p", "FILMPRINTER", job}) != 0;
        dcmtk.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        Run({"dcmprscu", "-c", startUpConfig, "-p", "FILMPRINTER", job});
        startUp.push_back(clock.nsecsElapsed() / 1e6);
    }
    scp.terminate();
    if (!scp.waitForFinished(5000))
        scp.kill();
    scp.waitForFinished(5000);
    const int storedImages = QDir(scpDb).entryList({"HG_*"}, QDir::Files).size();

    std::printf("2 x 2 film job of 512 x 512 images to dcmprscp, %d jobs each, alternating\n", jobs);
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), bench::LoadAverage().c_str());
    std::printf("%-38s %10s %10s %10s\n", "client", "median-ms", "min-ms", "max-ms");
    auto row = [](const char* name, const std::vector<double>& v) {
        std::printf("%-38s %10.1f %10.1f %10.1f\n", name, bench::Median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
    };
    row("print page PrintDoc (film)", ours);
    row("dcmprscu, stored job (process)", dcmtk);
    row("dcmprscu to a closed port (start-up)", startUp);
    std::printf("ratio PrintDoc / dcmprscu: %.2f (target at most 1.5)\n", bench::Median(ours) / bench::Median(dcmtk));
    // The print page runs in a process already started: beside dcmprscu less its
    // start-up (median of the job less median of the closed-port run).
    const double printing = bench::Median(dcmtk) - bench::Median(startUp);
    if (printing > 0)
        std::printf("ratio PrintDoc / (dcmprscu less its start-up, %.1f ms): %.2f\n", printing,
                    bench::Median(ours) / printing);
    std::printf("images stored by dcmprscp: %d of %d; failed jobs: %d\n", storedImages, 8 * jobs, failures);
    return failures == 0 && storedImages == 8 * jobs ? 0 : 1;
}
