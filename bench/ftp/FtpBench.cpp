// Download runs of the FTP control against pyftpdlib on loopback, beside the curl
// command line fetching the same files in the same run (active mode both).
//   bench_ftp [small-files] [large-MB] [rounds]   (defaults 500 files of 64 KB, 200 MB, 5)
// Each round runs ours then curl; prints the medians and the ratios: small files ours / curl (target <= 1.5),
// large file MB/s ours / curl (target >= 0.9). The device text converts nothing,
// so the figures are listing, bookkeeping and transfer.
#include "bench/common/BenchTools.h"
#include "intake/ftp/CConvertDlg.h"
#include "intake/ftp/testing/FtpTestBench.h"
#include "platform/loop/PumpingWait.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& file, std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string block(1 << 16, '\0');
    for (char& c : block)
        c = static_cast<char>(random());
    std::ofstream out(file, std::ios::binary);
    for (std::size_t done = 0; done < size; done += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// One run of the converter dialog over `temp`; seconds.
double RunDialog(skiffle_test::Workplace& place, const skiffle_test::FtpServer& server, const std::string& temp)
{
    place.MakeDatabase();
    place.WriteIni({{"host", "127.0.0.1:" + std::to_string(server.Port())}, {"temp", temp},
                    {"device", "none"}, {"database", "book.db"}});
    CConvertDlg dialog(place.Ini(), place.CurrentPath(), place.ImagePath(), {});
    QElapsedTimer clock;
    clock.start();
    if (dialog.StartRun())
        platform::PumpUntil([&] { return !dialog.Running(); }, std::chrono::minutes(30));
    double seconds = double(clock.nsecsElapsed()) / 1e9;
    fs::remove(place.Database());
    return seconds;
}

// curl fetching the given names of `folder` in one invocation (one connection),
// then the copies deleted; seconds.
double RunCurl(const skiffle_test::FtpServer& server, const std::string& folder, const std::vector<std::string>& names,
               const fs::path& out)
{
    fs::create_directories(out);
    QStringList args{"-s", "-S", "--ftp-port", "-", "--disable-eprt"};
    for (const std::string& name : names)
        args << QString("ftp://127.0.0.1:%1/%2/%3").arg(server.Port()).arg(QString::fromStdString(folder),
                                                                           QString::fromStdString(name))
             << "-o" << QString::fromStdString((out / name).string());
    QElapsedTimer clock;
    clock.start();
    storage_test::ToolResult result = storage_test::RunTool("curl", args, std::chrono::minutes(30));
    if (result.exitCode != 0)
        std::fprintf(stderr, "curl failed: %s\n", result.output.toUtf8().constData());
    // The control deletes each fetched copy as part of its run; so does the baseline.
    fs::remove_all(out);
    return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    if (qEnvironmentVariableIsEmpty("PROJECT_SOURCE_DIR"))
        qputenv("PROJECT_SOURCE_DIR", PROJECT_SOURCE);
    QApplication app(argc, argv);
    int smallCount = argc > 1 ? std::atoi(argv[1]) : 500;
    std::size_t largeMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;

    skiffle_test::Workplace place;
    fs::create_directories(place.Served() / "small");
    fs::create_directories(place.Served() / "large");
    std::vector<std::string> smallNames;
    for (int i = 0; i < smallCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%04d.bin", i);
        smallNames.push_back(name);
        WriteFile(place.Served() / "small" / name, 64 * 1024, static_cast<unsigned>(i));
    }
    WriteFile(place.Served() / "large" / "big.bin", largeMb << 20, 7);

    skiffle_test::FtpServer server(place.Served());
    if (!server.Ready()) {
        std::fprintf(stderr, "the FTP server did not start\n");
        return 1;
    }
    int rounds = bench::CountArg(argc, argv, 3, 5);
    // Warm the server and the page cache once.
    RunCurl(server, "small", smallNames, place.Root() / "warm");
    RunCurl(server, "large", {"big.bin"}, place.Root() / "warm");

    std::vector<double> ours[2], curl[2];
    for (int round = 0; round < rounds; ++round) {
        ours[0].push_back(RunDialog(place, server, "/small/*"));
        curl[0].push_back(RunCurl(server, "small", smallNames, place.Root() / "curl-small"));
        ours[1].push_back(RunDialog(place, server, "/large/*"));
        curl[1].push_back(RunCurl(server, "large", {"big.bin"}, place.Root() / "curl-large"));
    }
    double oursSmall = bench::Median(ours[0]), curlSmall = bench::Median(curl[0]);
    double oursLarge = bench::Median(ours[1]), curlLarge = bench::Median(curl[1]);
    double mb = double(largeMb << 20) / 1e6;
    std::printf("medians of %d rounds\n", rounds);

    std::printf("small files: %d x 64 KB   ours %.3f s   curl %.3f s   ratio ours/curl %.2f (target <= 1.5)\n",
                smallCount, oursSmall, curlSmall, oursSmall / curlSmall);
    std::printf("large file:  %zu MB       ours %.1f MB/s   curl %.1f MB/s   ratio ours/curl %.2f (target >= 0.9)\n",
                largeMb, mb / oursLarge, mb / curlLarge, curlLarge / oursLarge);
    return 0;
}
