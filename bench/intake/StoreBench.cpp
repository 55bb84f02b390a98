// Instances stored per second by a DICOM gate of the storage control, beside
// dcmtk's storescp and Orthanc receiving the same files on the same machine:
// dcmtk's storescu sends 512x512 16-bit CT images over 1 and over 8 parallel
// associations. Whole-program timing of the senders. Every pass gets a fresh
// receiver (a new gate, process, storage folder and index), so each stores
// instances it has never seen; the receivers take turns in ROUNDS rounds
// (default 3, the order rotating) and the medians are shown with the load.
// storescp runs as it runs by default (one association at a time) and with
// --fork (a process per association, the fair baseline for 8 at once). The gate
// syncs each object before its success; storescp does not, so storescp is also
// run made as durable: "each synced" preloads a library that syncs every file
// storescp writes and then its folder before the object's answer goes out (the
// gate's two flushes per object); "+ sync" is the plain pass's time plus a sync
// of every file it wrote and of its folder (coreutils sync, one fsync each) run
// right after the send, durable only once the whole send is over.
//
//   kelvane_store_bench [COUNT] [ROUNDS] [--gate-only]     (default 400 images, 3 rounds)

#include "bench/common/BenchTools.h"
#include "bench/intake/SyncEachObject.h"
#include "bench/intake/WaitForListener.h"
#include "intake/storage/CKelvaneCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/LoopbackPort.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// With `waitStarted` false the process is only launched: the senders of a timed
// run must not hold this thread (the control's thread, which names every object
// the gate receives) in a blocking wait while the first of them already send.
std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args,
                                bool waitStarted = true,
                                const QProcessEnvironment& extra = QProcessEnvironment())
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    env.insert(extra);
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(program, args);
    if (waitStarted)
        p->waitForStarted(10000);
    return p;
}

void Stop(QProcess& p)
{
    p.terminate();
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Sends `files` to the port over `associations` parallel storescu runs, pumping
// this thread's events meanwhile; returns the seconds taken (0 on failure).
double Send(const QStringList& files, int port, const QString& calledAe, int associations)
{
    std::vector<std::unique_ptr<QProcess>> senders;
    QElapsedTimer timer;
    timer.start();
    for (int a = 0; a < associations; ++a) {
        QStringList args{"-aec", calledAe, "127.0.0.1", QString::number(port)};
        for (int i = a; i < files.size(); i += associations)
            args << files[i];
        senders.push_back(Start("storescu", args, false));
    }
    platform::PumpUntil(
        [&] {
            for (auto& s : senders)
                if (s->state() != QProcess::NotRunning)
                    return false;
            return true;
        },
        600s);
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (auto& s : senders)
        if (s->error() == QProcess::FailedToStart || s->exitStatus() != QProcess::NormalExit ||
            s->exitCode() != 0)
            return 0;
    return seconds;
}

// Seconds to sync every file in the folder and the folder itself (0 on failure).
double SyncFolder(const QString& folder)
{
    QStringList args;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        args << folder + "/" + name;
    args << folder;
    QElapsedTimer timer;
    timer.start();
    QProcess sync;
    sync.start("sync", args);
    if (!sync.waitForFinished(600000) || sync.exitCode() != 0)
        return 0;
    return timer.nsecsElapsed() / 1e9;
}



bool WaitForHttp(int port)
{
    for (int i = 0; i < 120; ++i) {
        QProcess curl;
        curl.start("curl", {"-sf", QStringLiteral("http://127.0.0.1:%1/system").arg(port)});
        curl.waitForFinished(5000);
        if (curl.exitCode() == 0)
            return true;
        platform::PumpFor(500ms);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --gate-only skips the other receivers (profiling the gate alone).
    // Plain variables rather than a structured binding: the lambdas below capture them.
    const bench::CountsAndFlag arguments = bench::ParseCountsAndFlag(argc, argv, "--gate-only", 400, 3);
    const int count = arguments.count;
    const int rounds = arguments.rounds;
    const bool gateOnly = arguments.flag;
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: kelvane_store_bench [COUNT] [ROUNDS] [--gate-only]\n");
        return 2;
    }
    const std::string loadBefore = bench::LoadAverage();
    QTemporaryDir work;
    const QString input = work.filePath("input");
    QDir().mkpath(input);
    QProcess make;
    make.start("/usr/bin/python3", {QStringLiteral(BENCH_SOURCE_DIR "/MakeCtFiles.py"), input,
                                    QString::number(count)});
    make.waitForFinished(600000);
    QStringList files;
    for (const QString& name : QDir(input).entryList({"*.dcm"}, QDir::Files, QDir::Name))
        files << input + "/" + name;
    // On disk before the first pass: else that pass's syncs wait behind the
    // writing of the input (2.6 GB at 5,000 images), and the passes after it do not.
    if (files.size() != count || SyncFolder(input) <= 0) {
        std::fprintf(stderr, "could not make the input files\n");
        return 1;
    }

    // Each figure: the seconds of each pass, by association count (index 0: 1, 1: 8).
    struct Figure {
        const char* name;
        std::vector<double> seconds[2];
    };
    enum { kGate, kScp, kScpEach, kScpSynced, kFork, kForkEach, kForkSynced, kOrthanc, kFigures };
    Figure figures[kFigures] = {{"Kelvane gate", {}},
                                {"storescp", {}},
                                {"storescp, each synced", {}},
                                {"storescp + sync", {}},
                                {"storescp --fork", {}},
                                {"storescp --fork, each synced", {}},
                                {"storescp --fork + sync", {}},
                                {"Orthanc", {}}};
    const int associations[2] = {1, 8};
    int pass = 0;
    bool failed = false;
    auto note = [&](int figure, int mode, double seconds) {
        if (seconds <= 0) {
            std::fprintf(stderr, "%s, %d associations: a pass failed\n", figures[figure].name, associations[mode]);
            failed = true;
            return;
        }
        figures[figure].seconds[mode].push_back(seconds);
    };

    // One pass of each receiver at one association count; each makes its receiver fresh.
    auto gatePass = [&](int mode) {
        CKelvaneCtrl ctrl;
        const QString folder = work.filePath(QString("kelvane-%1").arg(pass++));
        ctrl.SetTemppath(folder + "/temp/");
        ctrl.SetImagepath(folder + "/images/");
        const int port = test_support::FreeLoopbackPort();
        if (!ctrl.CreateGate("STORE", "127.0.0.1", port, 1, 0)) {
            note(kGate, mode, 0);
            return;
        }
        note(kGate, mode, Send(files, port, "STORE", associations[mode]));
        QDir(folder).removeRecursively();
    };
    // `eachSynced`: storescp syncs each object before its answer (the preloaded
    // library); otherwise the pass is timed as it is and with a sync after it.
    auto scpPass = [&](int mode, bool fork, bool eachSynced) {
        const QString out = work.filePath(QString("storescp-%1").arg(pass++));
        QDir().mkpath(out);
        const int port = test_support::FreeLoopbackPort();
        QStringList args{"-od", out, QString::number(port)};
        if (fork)
            args.prepend("--fork");
        auto scp = Start("storescp", args, true,
                         eachSynced ? bench::SyncEachObjectEnvironment(out) : QProcessEnvironment());
        const double sent =
            bench::WaitForListener(*scp, port) ? Send(files, port, "ANY-SCP", associations[mode]) : 0;
        Stop(*scp);
        if (QDir(out).entryList(QDir::Files).size() != files.size()) {
            std::fprintf(stderr, "storescp stored %lld of %lld\n", qlonglong(QDir(out).entryList(QDir::Files).size()),
                         qlonglong(files.size()));
            failed = true;
        }
        if (eachSynced) {
            note(fork ? kForkEach : kScpEach, mode, sent);
            QDir(out).removeRecursively();
            return;
        }
        const double synced = sent > 0 ? SyncFolder(out) : 0;
        note(fork ? kFork : kScp, mode, sent);
        note(fork ? kForkSynced : kScpSynced, mode, synced > 0 ? sent + synced : 0);
        QDir(out).removeRecursively();
    };
    auto orthancPass = [&](int mode) {
        const QString folder = work.filePath(QString("orthanc-%1").arg(pass++));
        const int dicomPort = test_support::FreeLoopbackPort(), httpPort = test_support::FreeLoopbackPort();
        const QString config = folder + ".json";
        std::ofstream(config.toStdString())
            << "{\"Name\":\"bench\",\"StorageDirectory\":\"" << (folder + "/storage").toStdString()
            << "\",\"IndexDirectory\":\"" << (folder + "/index").toStdString() << "\",\"DicomPort\":" << dicomPort
            << ",\"HttpPort\":" << httpPort
            << ",\"RemoteAccessAllowed\":false,\"AuthenticationEnabled\":false,\"Plugins\":[]}";
        auto orthanc = Start("Orthanc", {config});
        if (WaitForHttp(httpPort))
            note(kOrthanc, mode, Send(files, dicomPort, "ORTHANC", associations[mode]));
        Stop(*orthanc);
        QDir(folder).removeRecursively();
    };

    std::vector<std::function<void(int)>> receivers{gatePass};
    const bool haveOrthanc = !QStandardPaths::findExecutable("Orthanc").isEmpty();
    if (!gateOnly) {
        for (bool fork : {false, true})
            for (bool eachSynced : {false, true})
                receivers.push_back([&, fork, eachSynced](int mode) { scpPass(mode, fork, eachSynced); });
        if (haveOrthanc)
            receivers.push_back(orthancPass);
    }
    for (int round = 0; round < rounds && !failed; ++round)
        for (int mode = 0; mode < 2; ++mode)
            for (size_t r = 0; r < receivers.size(); ++r)  // who goes first rotates each round
                receivers[(r + size_t(round)) % receivers.size()](mode);
    if (failed)
        return 1;

    std::printf("%d CT images of 512x512x16 bit, a fresh receiver each pass; medians of %d rounds, "
                "instances per second\n",
                count, rounds);
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), bench::LoadAverage().c_str());
    auto rate = [&](int figure, int mode) {
        const double seconds = bench::Median(figures[figure].seconds[mode]);
        return seconds > 0 ? count / seconds : 0;
    };
    auto ratio = [&](int figure, int mode, int anchor) {
        return rate(anchor, mode) > 0 ? rate(figure, mode) / rate(anchor, mode) : 0;
    };
    // Against Orthanc at both association counts (0 when it did not run).
    std::printf("%-29s %8s %8s %6s %6s %6s %6s %6s %6s %6s %6s\n", "", "", "", "1 vs", "1 vs", "1 vs", "8 vs",
                "8 vs", "8 vs", "1 vs", "8 vs");
    std::printf("%-29s %8s %8s %6s %6s %6s %6s %6s %6s %6s %6s\n", "receiver", "1 assoc", "8 assoc", "scp",
                "each", "+sync", "fork", "each", "+sync", "Orth", "Orth");
    for (int f = 0; f < kFigures; ++f) {
        if (figures[f].seconds[0].empty())
            continue;
        std::printf("%-29s %8.1f %8.1f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n", figures[f].name,
                    rate(f, 0), rate(f, 1), ratio(f, 0, kScp), ratio(f, 0, kScpEach), ratio(f, 0, kScpSynced),
                    ratio(f, 1, kFork), ratio(f, 1, kForkEach), ratio(f, 1, kForkSynced), ratio(f, 0, kOrthanc),
                    ratio(f, 1, kOrthanc));
    }
    std::printf("seconds of each pass (1 association | 8 associations):\n");
    for (int f = 0; f < kFigures; ++f) {
        if (figures[f].seconds[0].empty())
            continue;
        std::printf("  %-29s", figures[f].name);
        for (int mode = 0; mode < 2; ++mode) {
            for (double x : figures[f].seconds[mode])
                std::printf(" %.2f", x);
            std::printf(mode == 0 ? " |" : "\n");
        }
    }
    std::printf("targets: the gate at 1 and 8 associations >= 1.1 x storescp each synced (as durable: every "
                "object and its folder synced before its answer) and >= 2 x Orthanc\n");
    return 0;
}
