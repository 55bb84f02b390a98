// Instances stored per second by a DICOM gate of the storage control, beside
// dcmtk's storescp and Orthanc receiving the same files on the same machine:
// dcmtk's storescu sends 512x512 16-bit CT images over 1 and over 8 parallel
// associations. Whole-program timing; prints one line per receiver and mode.
// storescp runs twice: as it runs by default (one association at a time) and
// with --fork (a process per association), the fair baseline for 8 at once.
//
//   kelvane_store_bench [COUNT] [--gate-only]     (default 400 images)

#include "intake/storage/CKelvaneCtrl.h"
#include "platform/loop/PumpingWait.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

int FreePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// With `waitStarted` false the process is only launched: the senders of a timed
// run must not hold this thread (the control's thread, which names every object
// the gate receives) in a blocking wait while the first of them already send.
std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args,
                                bool waitStarted = true)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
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
// this thread's events meanwhile; returns instances per second (0 on failure).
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
    return files.size() / seconds;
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
    int count = 400;
    bool gateOnly = false;  // skips the other receivers (profiling the gate alone)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gate-only") == 0)
            gateOnly = true;
        else
            count = std::atoi(argv[i]);
    }
    if (count <= 0) {
        std::fprintf(stderr, "usage: kelvane_store_bench [COUNT] [--gate-only]\n");
        return 2;
    }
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
    if (files.size() != count) {
        std::fprintf(stderr, "could not make the input files\n");
        return 1;
    }

    struct Row {
        const char* receiver;
        double one, eight;
    };
    std::vector<Row> rows;

    {  // The storage control's DICOM gate.
        CKelvaneCtrl ctrl;
        ctrl.SetTemppath(work.filePath("kelvane/temp/"));
        ctrl.SetImagepath(work.filePath("kelvane/images/"));
        const int port = FreePort();
        if (!ctrl.CreateGate("STORE", "127.0.0.1", port, 1, 0))
            return 1;
        Row row{"Kelvane gate", Send(files, port, "STORE", 1), Send(files, port, "STORE", 8)};
        rows.push_back(row);
    }
    if (gateOnly) {
        std::printf("%d CT images of 512x512x16 bit; instances per second\n", count);
        std::printf("%-16s %12.1f %12.1f\n", rows[0].receiver, rows[0].one, rows[0].eight);
        return 0;
    }
    {  // dcmtk's storescp, one association at a time as it runs by default.
        const QString out = work.filePath("storescp");
        QDir().mkpath(out);
        const int port = FreePort();
        auto scp = Start("storescp", {"-od", out, QString::number(port)});
        platform::PumpFor(500ms);
        Row row{"dcmtk storescp", Send(files, port, "ANY-SCP", 1), Send(files, port, "ANY-SCP", 8)};
        Stop(*scp);
        rows.push_back(row);
    }
    {  // dcmtk's storescp forking one process per association: the parallel baseline.
        const QString out = work.filePath("storescp-fork");
        QDir().mkpath(out);
        const int port = FreePort();
        auto scp = Start("storescp", {"--fork", "-od", out, QString::number(port)});
        platform::PumpFor(500ms);
        Row row{"storescp --fork", Send(files, port, "ANY-SCP", 1), Send(files, port, "ANY-SCP", 8)};
        Stop(*scp);
        rows.push_back(row);
    }
    {  // Orthanc on loopback with a temporary configuration.
        const int dicomPort = FreePort(), httpPort = FreePort();
        const QString config = work.filePath("orthanc.json");
        std::ofstream(config.toStdString())
            << "{\"Name\":\"bench\",\"StorageDirectory\":\"" << work.filePath("orthanc/storage").toStdString()
            << "\",\"IndexDirectory\":\"" << work.filePath("orthanc/index").toStdString()
            << "\",\"DicomPort\":" << dicomPort << ",\"HttpPort\":" << httpPort
            << ",\"RemoteAccessAllowed\":false,\"AuthenticationEnabled\":false,\"Plugins\":[]}";
        auto orthanc = Start("Orthanc", {config});
        if (WaitForHttp(httpPort)) {
            Row row{"Orthanc", Send(files, dicomPort, "ORTHANC", 1), 0};
            // Orthanc stores the same instances again: a second set keeps the work equal.
            row.eight = Send(files, dicomPort, "ORTHANC", 8);
            rows.push_back(row);
        }
        Stop(*orthanc);
    }

    std::printf("%d CT images of 512x512x16 bit; instances per second\n", count);
    std::printf("%-16s %12s %12s %10s %10s %11s\n", "receiver", "1 assoc", "8 assoc", "1 vs scp",
                "8 vs scp", "8 vs fork");
    const Row& scp = rows[1];
    const Row& fork = rows[2];
    for (const Row& r : rows)
        std::printf("%-16s %12.1f %12.1f %10.2f %10.2f %11.2f\n", r.receiver, r.one, r.eight,
                    scp.one > 0 ? r.one / scp.one : 0, scp.eight > 0 ? r.eight / scp.eight : 0,
                    fork.eight > 0 ? r.eight / fork.eight : 0);
    return 0;
}
