// Sending figures beside dcmtk on the same machine, in one run, on COUNT CT images
// of 512x512 16-bit pixels (default 200):
//   baseline  dcmtk storescu -> storescp, one association (TCP_NODELAY=1), timed
//             from its "Requesting Association" to its last "Received Store
//             Response" (the times of its own log lines), so its start-up and
//             dictionary load do not count; its whole-process time is shown too;
//             and again with storescp as durable as the storage control's gates
//             ("each synced": a preloaded library syncs each file storescp writes,
//             then its folder, before the object's answer)
//   (a)       the report server's send queue sending a stored study of COUNT images
//             to the storage control's plain TCP gate, from request 17 to the last
//             record (queue on a one-second timer, the next file started by each result)
//   (b)       the send control in DICOM mode -> storescp, one association, from
//             SendBegin (which opens the association) to the last result
// (a) syncs each object at its receiver and is held to the synced baseline; (b)
// sends to a plain storescp and is held to the plain one. Each is timed ROUNDS
// times (default 5), the four taking turns, and the medians are compared, with
// the load average before and after. The page faults and the processor time of
// this process during each (b) pass are counted too (the send control's thread
// reads, encodes and sends in this process; processor time moves less with the
// machine's load than the clock). With --send-only only (b) runs (for profiling).
// Usage: kelvane_send_bench [COUNT] [ROUNDS] [--send-only]
#include "bench/common/BenchTools.h"
#include "bench/intake/SyncEachObject.h"
#include "bench/intake/WaitForListener.h"
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/CSendImageCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/LoopbackPort.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/store/ImageStore.h"
#include "report_server/store/SendQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QFile>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Starts the program with its output to `log` (both channels), or to nowhere.
std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args, const QString& log = {},
                                const QProcessEnvironment& extra = QProcessEnvironment())
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    env.insert(extra);
    p->setProcessEnvironment(env);
    if (log.isEmpty()) {
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
    } else {
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(log);
    }
    p->start(program, args);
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

class NoLink : public ISessionLink, public ISessionHolds {
public:
    std::int32_t EventConnection() const override { return 0; }
    bool SendText(std::int32_t, std::int32_t, const std::string&) override { return true; }
    bool SendLong(std::int32_t, std::int32_t, std::int32_t) override { return true; }
    // Nobody waits for an answer here.
    void Hold(const CClientSession&) override {}
    bool Answer(std::uint64_t, const std::function<void(CClientSession&)>&) override { return false; }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// dcmtk's log layout for storescu: each line begins with its time in seconds
// (millisecond resolution).
void WriteTimedLogConfig(const QString& path)
{
    std::ofstream(path.toStdString()) << "log4cplus.rootLogger = INFO, console\n"
                                         "log4cplus.appender.console = log4cplus::ConsoleAppender\n"
                                         "log4cplus.appender.console.layout = log4cplus::PatternLayout\n"
                                         "log4cplus.appender.console.layout.ConversionPattern = %D{%s.%q} %m%n\n";
}

// Seconds from the first "Requesting Association" to the last "Received Store
// Response" in a timed storescu log, or -1 when either is missing.
double AssociationToLastResponse(const QString& log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    double first = -1, last = -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        bool ok = false;
        const double at = line.left(space).toDouble(&ok);
        if (!ok)
            continue;
        if (first < 0 && line.contains("Requesting Association"))
            first = at;
        if (line.contains("Received Store Response"))
            last = at;
    }
    return first >= 0 && last >= first ? last - first : -1;
}


}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Plain variables rather than a structured binding: the lambdas below capture them.
    const bench::CountsAndFlag arguments = bench::ParseCountsAndFlag(argc, argv, "--send-only", 200, 5);
    const int count = arguments.count;
    const int rounds = arguments.rounds;
    const bool sendOnly = arguments.flag;
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: kelvane_send_bench [COUNT] [ROUNDS] [--send-only]\n");
        return 2;
    }
    const std::string loadBefore = bench::LoadAverage();
    QTemporaryDir work;
    const QString input = work.filePath("input");
    QDir().mkpath(input);
    QProcess make;
    make.start("/usr/bin/python3", {QStringLiteral(BENCH_SOURCE_DIR "/MakeCtFiles.py"), input, QString::number(count)});
    make.waitForFinished(600000);
    QStringList files;
    for (const QString& name : QDir(input).entryList({"*.dcm"}, QDir::Files, QDir::Name))
        files << input + "/" + name;
    if (files.size() != count) {
        std::fprintf(stderr, "could not make the input files\n");
        return 1;
    }

    int round = 0;
    const QString logConfig = work.filePath("timed-log.cfg");
    WriteTimedLogConfig(logConfig);
    std::vector<double> baseProcess;  // storescu's whole-process seconds, for comparison
    // Baseline: storescu -> storescp, one association, from its association
    // request to its last response; `eachSynced`: storescp syncs each object
    // before its answer.
    auto baseline = [&](bool eachSynced) -> double {
        const QString out = work.filePath(QString("scp-base-%1-%2").arg(round).arg(eachSynced));
        const QString log = work.filePath(QString("scu-%1-%2.log").arg(round).arg(eachSynced));
        QDir().mkpath(out);
        const int port = test_support::FreeLoopbackPort();
        auto scp = Start("storescp", {"-od", out, QString::number(port)}, {},
                         eachSynced ? bench::SyncEachObjectEnvironment(out) : QProcessEnvironment());
        if (!bench::WaitForListener(*scp, port)) {
            std::fprintf(stderr, "storescp did not listen on %d\n", port);
            Stop(*scp);
            return -1;
        }
        QElapsedTimer t;
        t.start();
        auto scu = Start("storescu",
                         QStringList{"-lc", logConfig, "-aec", "ANY-SCP", "127.0.0.1", QString::number(port)} + files,
                         log);
        scu->waitForFinished(600000);
        if (!eachSynced)
            baseProcess.push_back(t.nsecsElapsed() / 1e9);
        Stop(*scp);
        const double baseSeconds = AssociationToLastResponse(log);
        if (scu->exitCode() != 0 || QDir(out).entryList(QDir::Files).size() != count || baseSeconds <= 0) {
            std::fprintf(stderr, "storescu did not store every file\n");
            return -1;
        }
        QDir(out).removeRecursively();
        return baseSeconds;
    };

    // (b) The send control in DICOM mode -> storescp.
    std::vector<double> dicomFaults, dicomCpu;  // page faults, processor seconds of this process per (b) pass
    auto usage = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return std::pair{static_cast<double>(u.ru_minflt + u.ru_majflt), seconds(u.ru_utime) + seconds(u.ru_stime)};
    };
    auto dicom = [&]() -> double {
        double dicomSeconds = 0;
        const QString out = work.filePath(QString("scp-send-%1").arg(round));
        QDir().mkpath(out);
        const int port = test_support::FreeLoopbackPort();
        auto scp = Start("storescp", {"-od", out, QString::number(port)});
        if (!bench::WaitForListener(*scp, port)) {
            std::fprintf(stderr, "storescp did not listen on %d\n", port);
            Stop(*scp);
            return -1;
        }
        CSendImageCtrl send;
        int results = 0, failures = 0;
        send.Events().Advise([&](platform::DispId, std::span<const platform::Variant> args) {
            ++results;
            failures += args[1].ToI4().value_or(1) != 0;
        });
        send.CreateGate("ANY-SCP", "BENCH", port, "127.0.0.1");
        const long hd = send.GetGate(0);
        send.SetInfo(hd, 5, "DICOM");
        send.SetInfo(hd, 0, "1.2.840.10008.5.1.4.1.1.2");
        for (int i = files.size() - 1; i >= 0; --i)
            send.SetInfo(hd, 4, files[i]);
        const auto [faultsBefore, cpuBefore] = usage();
        QElapsedTimer t;
        t.start();
        send.SendBegin(hd);
        platform::PumpUntil([&] { return results == count && send.GetCount() == 0; }, 600s);
        dicomSeconds = t.nsecsElapsed() / 1e9;
        const auto [faultsAfter, cpuAfter] = usage();
        dicomFaults.push_back(faultsAfter - faultsBefore);
        dicomCpu.push_back(cpuAfter - cpuBefore);
        Stop(*scp);
        if (failures != 0 || results != count || QDir(out).entryList(QDir::Files).size() != count) {
            std::fprintf(stderr, "the DICOM send failed (%d results, %d failures)\n", results, failures);
            return -1;
        }
        QDir(out).removeRecursively();
        return dicomSeconds;
    };

    if (sendOnly) {
        for (round = 0; round < rounds; ++round) {
            const double seconds = dicom();
            if (seconds < 0)
                return 1;
            std::printf("(b) %.3f s, %.1f images/s, %.0f page faults, %.3f processor seconds\n", seconds,
                        count / seconds, dicomFaults.back(), dicomCpu.back());
        }
        return 0;
    }

    // (a) The report server's send queue -> the storage control's plain TCP gate.
    // The stored study is made once; each round sends it to a fresh gate.
    const std::string dbPath = work.filePath("server.mdb").toStdString();
    platform::Database db;
    if (!CreateReportDatabase(dbPath).ok() || !OpenReportDatabase(db, dbPath).ok())
        return 1;
    NoLink link;
    const std::string back = work.filePath("back").toStdString();
    ImageStore store(db, link, link, [&] { return back; });
    CClientSession session("bench", 1);
    session.SetLogin(true, "bench");
    auto command = [&](int code, const QString& text) { store.OnCommand(session, code, text); };
    command(5050, "");
    command(5052, "P1");
    command(5059, "1.2.826.0.1.3680043.2.77");
    command(5060, "CT");
    command(5064, "1.2.826.0.1.3680043.2.77.1");
    command(5065, "s");
    for (const QString& file : files) {
        QProcess dump;  // the instance UID of the file, as the client would know it
        dump.start("dcmdump", {"+P", "0008,0018", "-s", file});
        dump.waitForFinished(10000);
        const QString line = QString::fromLatin1(dump.readAllStandardOutput());
        const QString uid = line.section('[', 1).section(']', 0, 0);
        command(5066, uid);
        command(5068, "1.2.840.10008.5.1.4.1.1.2");
        command(5069, file);
    }
    // The image store's part: 5099 copies the files into the study's folder.
    QElapsedTimer storeTimer;
    storeTimer.start();
    command(5099, "");
    platform::PumpUntil([&] { return store.AnswersPending() == 0; }, 600s);
    std::printf("(s) the image store copied %d images at 5099 in %.3f s\n", count, storeTimer.nsecsElapsed() / 1e9);

    auto queued = [&]() -> double {
        double queueSeconds = 0;
        CKelvaneCtrl gate;
        const QString gateFolder = work.filePath(QString("gate-%1").arg(round));
        gate.SetTemppath(gateFolder + "/temp/");
        gate.SetImagepath(gateFolder + "/images/");
        const int port = test_support::FreeLoopbackPort();
        if (!gate.CreateGate("BACKUPGATE", "127.0.0.1", port, 0, 0))
            return -1;
        int records = 0;
        gate.Events().Advise([&](platform::DispId id, std::span<const platform::Variant>) { records += id == 1; });
        CSendImageCtrl send;
        SendQueue queue(db, link, link, send, store, work.filePath("temp").toStdString());
        QTimer serverTimer;  // the server's one-second timer
        QObject::connect(&serverTimer, &QTimer::timeout, [&] { queue.Tick(); });
        serverTimer.start(1000);
        session.targetAddress = "127.0.0.1";
        session.targetPort = port;
        QElapsedTimer t;
        t.start();
        queue.OnSendRequest(session, "1.2.826.0.1.3680043.2.77");
        // The running number of record files tells how many were written, without
        // a look at the folder on every wake-up of this thread.
        platform::PumpUntil([&] { return gate.GetGetfiletotle() >= count; }, 600s);
        queueSeconds = t.nsecsElapsed() / 1e9;
        while (gate.GetFile()) {
        }
        if (records != count) {
            std::fprintf(stderr, "the send queue delivered %d of %d\n", records, count);
            return -1;
        }
        QDir(gateFolder).removeRecursively();
        return queueSeconds;
    };

    std::vector<double> base, baseSynced, queue, dicomTimes;
    for (round = 0; round < rounds; ++round) {
        const std::pair<std::function<double()>, std::vector<double>*> runs[] = {
            {[&] { return baseline(false); }, &base},
            {[&] { return baseline(true); }, &baseSynced},
            {queued, &queue},
            {dicom, &dicomTimes}};
        for (const auto& [run, into] : runs) {
            const double seconds = run();
            if (seconds < 0)
                return 1;
            into->push_back(seconds);
        }
    }
    const double baseSeconds = Median(base), syncedSeconds = Median(baseSynced), queueSeconds = Median(queue),
                 dicomSeconds = Median(dicomTimes);

    std::printf("%d CT images of 512x512x16 bit, one association / one job; medians of %d rounds\n", count, rounds);
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), bench::LoadAverage().c_str());
    // "time": seconds over the anchor's seconds; "rate": images/s over the anchor's.
    std::printf("%-46s %8s %9s %-26s\n", "sender -> receiver", "seconds", "images/s", "against");
    std::printf("%-46s %8.2f %9.1f\n", "dcmtk storescu -> storescp (assoc..last rsp)", baseSeconds,
                count / baseSeconds);
    std::printf("%-46s %8.2f %9.1f time %.2f x storescu's\n", "  the same storescu as a whole process",
                Median(baseProcess), count / Median(baseProcess), Median(baseProcess) / baseSeconds);
    std::printf("%-46s %8.2f %9.1f time %.2f x storescu's\n", "dcmtk storescu -> storescp, each synced",
                syncedSeconds, count / syncedSeconds, syncedSeconds / baseSeconds);
    std::printf("%-46s %8.2f %9.1f time %.2f x each synced, %.2f x storescu's\n",
                "(a) send queue -> plain TCP gate (17..record)", queueSeconds, count / queueSeconds,
                queueSeconds / syncedSeconds, queueSeconds / baseSeconds);
    std::printf("%-46s %8.2f %9.1f rate %.2f x storescu's\n", "(b) send control DICOM -> storescp",
                dicomSeconds, count / dicomSeconds, baseSeconds / dicomSeconds);
    std::printf("targets: (a) time at most 1.0x storescu's to a storescp as durable as the gate (each "
                "synced); (b) rate at least 1.4x storescu's\n");
    auto list = [](const char* name, const std::vector<double>& v) {
        std::printf("%-10s", name);
        for (double x : v)
            std::printf(" %.3f", x);
        std::printf("\n");
    };
    std::printf("seconds of each round:\n");
    list("storescu", base);
    list("  process", baseProcess);
    list("  synced", baseSynced);
    list("(a)", queue);
    list("(b)", dicomTimes);
    std::printf("page faults of each (b) pass:");
    for (double f : dicomFaults)
        std::printf(" %.0f", f);
    std::printf("\n");
    std::printf("processor seconds of each (b) pass:");
    for (double c : dicomCpu)
        std::printf(" %.3f", c);
    std::printf("\n");
    return 0;
}
