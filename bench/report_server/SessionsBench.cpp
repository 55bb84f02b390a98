// Answer times of the report server's client sessions with 100,000 requests and
// reports in the database (default sizes; see usage):
//  - the day's worklist (2549) and the study search (2) run in process, replies
//    counted but not sent: milliseconds per answer, median of the runs; the
//    worklist at spans of 1, 7, 30 and 365 days beside the same rows read by one
//    plain SQL query through SQLite's C interface on its own connection (each
//    row's exam number, patient name and date), the two taking turns, each
//    after one untimed run;
//  - examination fetch round trips (2450, 2451, 2499 -> 2450 ... 2499) per second
//    over loopback, from 10 clients on their own threads speaking the raw wire
//    format to the link control that serves the sessions on the main thread.
// Prints the figures; run it by hand (bench/README.md).
//
// usage: bench_report_sessions [requests] [clients] [seconds] [cache-MiB]
//
// cache-MiB, when given, is SQLite's page cache of both the server's and the
// plain query's connection (default: SQLite's own, 2 MiB, which the larger lists
// outgrow, so both sides then mostly wait on page reads).

#include "bench/common/BenchTools.h"
#include "bench/report_server/ReportSeed.h"
#include "message_link/CCorvinaCtrl.h"
#include "platform/core/UniqueFd.h"
#include "platform/testsupport/LoopbackPort.h"
#include "message_link/testing/RawWire.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/sessions/CSessionServer.h"
#include "report_server/database/RequestDates.h"
#include "report_server/sessions/StudySearch.h"

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts replies instead of sending them, and keeps the last one's code.
class CountingLink : public ISessionLink {
public:
    std::int32_t EventConnection() const override { return 1; }
    bool SendText(std::int32_t, std::int32_t command, const std::string&) override { return Count(command); }
    bool SendLong(std::int32_t, std::int32_t command, std::int32_t) override { return Count(command); }
    bool SendWire(std::int32_t, std::string_view messages) override
    {
        // As the link control takes them: the bytes as they are, each message counted.
        while (messages.size() >= pair_wire::kHeaderSize) {
            const pair_wire::PairMessageHeader header = pair_wire::ReadHeader(messages.data());
            Count(header.command);
            messages.remove_prefix(pair_wire::kHeaderSize + static_cast<std::size_t>(header.length));
        }
        return true;
    }
    long count = 0;
    std::int32_t last = 0;

private:
    bool Count(std::int32_t command)
    {
        ++count;
        last = command;
        return true;
    }
};

// Median milliseconds of runs of commands on one session; with until, each run
// also serves the loop until the reply of that code came (a long list goes on
// from the loop).
double TimeCommands(CSessionServer& server, CountingLink& link,
                    const std::vector<std::pair<int, QString>>& commands, int runs, long* replies,
                    bench::Warm warm = bench::Warm::No, std::int32_t until = 0)
{
    return bench::MedianMs(
        runs,
        [&] {
            link.count = 0;
            link.last = 0;
            for (const auto& [code, text] : commands)
                server.OnGetCommandMessage("bench", code, text);
            while (until != 0 && link.last != until)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            *replies = link.count;
        },
        warm);
}

bool SendText(int fd, std::int32_t command, const std::string& text)
{
    return link_testing::SendMessage(fd, command, pair_wire::PAIR_TYPE_TEXT, text);
}

// Reads messages until one with that command arrives.
bool ReadUntil(int fd, std::int32_t command)
{
    for (;;) {
        pair_wire::PairMessageHeader header;
        if (!link_testing::ReadMessage(fd, &header))
            return false;
        if (header.command == command)
            return true;
    }
}

void FetchClient(int port, int index, int requests, std::atomic<bool>& stop, std::atomic<long>& trips)
{
    const platform::UniqueFd link(test_support::ConnectLoopback(port, true));
    if (!link)
        return;
    const int fd = link.Get();
    SendText(fd, 0, "bench" + std::to_string(index) + "::localhost");
    std::minstd_rand random(static_cast<unsigned>(index + 1));
    char examNo[32];
    while (!stop) {
        const int i = static_cast<int>(random() % static_cast<unsigned>(requests));
        std::snprintf(examNo, sizeof examNo, "%09d_%02d", i, i % 60);
        if (!SendText(fd, 2450, "") || !SendText(fd, 2451, examNo) || !SendText(fd, 2499, "") || !ReadUntil(fd, 2499))
            break;
        ++trips;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    const int requests = bench::CountArg(argc, argv, 1, 100000);
    const int clients = bench::CountArg(argc, argv, 2, 10);
    const int seconds = bench::CountArg(argc, argv, 3, 5);
    const int cacheMiB = argc > 4 ? bench::CountArg(argc, argv, 4, 0) : 0;
    const std::string cachePragma = "PRAGMA cache_size = -" + std::to_string(cacheMiB * 1024);

    QTemporaryDir folder;
    const std::string path = folder.filePath("server.mdb").toStdString();
    platform::Database db;
    if (!CreateReportDatabase(path).ok() || !OpenReportDatabase(db, path).ok())
        return 1;
    auto seedStart = Clock::now();
    if (!bench::SeedReportDatabase(db, requests))
        return 1;
    std::printf("seeded %d requests, %d reports, %d studies in %.1f s\n", requests, (requests + 1) / 2, requests,
                std::chrono::duration<double>(Clock::now() - seedStart).count());

    UserTable users{};
    {
        CountingLink link;
        CSessionServer server(db, users, link);
        server.OnPutCommandStatus("bench", 0);
        long replies = 0;
        sqlite3* plain = nullptr;
        if (sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return 1;
        if (cacheMiB > 0 && (!db.Execute(cachePragma).ok() ||
                             sqlite3_exec(plain, cachePragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK))
            return 1;
        std::printf("worklist of one class beside plain SQL, load average %s, page cache %s (ms, medians; rounds "
                    "alternate)\n",
                    bench::LoadAverage().c_str(),
                    cacheMiB > 0 ? (std::to_string(cacheMiB) + " MiB").c_str() : "SQLite's default");
        std::printf("  %5s %9s %9s %6s %8s %8s\n", "days", "session", "plain", "ratio", "rows", "replies");
        for (const int days : {1, 7, 30, 365}) {
            const QString span = QString::number(days);
            const DayWindow window = MakeDayWindow("2026/06/15", span.toStdString(), CalendarDate{2026, 6, 15});
            std::vector<double> ours, theirs, ratios;
            long rows = 0;
            const int runs = days > 30 ? 3 : 7;
            for (int round = 0; round < 5; ++round) {
                auto session = [&] {
                    return TimeCommands(server, link,
                                        {{2500, ""}, {2501, "CT"}, {2502, span}, {2503, "2026/06/15"}, {2549, ""}},
                                        runs, &replies, bench::Warm::Once, 2549);
                };
                auto sql = [&] { return bench::MedianMs(runs, [&] { rows = bench::PlainWorklist(plain, window); }, bench::Warm::Once); };
                double a = 0, b = 0;
                if (round % 2 == 0) {
                    a = session();
                    b = sql();
                } else {
                    b = sql();
                    a = session();
                }
                ours.push_back(a);
                theirs.push_back(b);
                ratios.push_back(a / b);
            }
            if (rows < 0)
                return 1;
            std::printf("  %5d %9.2f %9.2f %6.2f %8ld %8ld\n", days, bench::Median(ours), bench::Median(theirs),
                        bench::Median(ratios), rows, replies);
        }
        sqlite3_close(plain);
        std::printf("  (target: ratio <= 1.5 at every span)\n");
        double ms = TimeCommands(server, link, {{1, ""}, {2, ""}}, 5, &replies);
        std::printf("study search, no criteria (%d rows): %8.2f ms  (%ld replies)\n", kStudySearchRowLimit, ms, replies);
        ms = TimeCommands(server, link, {{1, ""}, {1000, "P000123"}, {2, ""}}, 21, &replies);
        std::printf("study search, one patient:             %8.2f ms  (%ld replies)\n", ms, replies);
        ms = TimeCommands(server, link, {{1, ""}, {1001, "病人1234"}, {1021, "2026/03/01"}, {1022, "2026/03/31"}, {2, ""}},
                          11, &replies);
        std::printf("study search, name contains + month:   %8.2f ms  (%ld replies)\n", ms, replies);
    }

    CCorvinaCtrl control;
    const int port = test_support::FreeLoopbackPort();
    if (!control.CreateServer("dunmark", port))
        return 1;
    CSessionServer server(db, users, control);
    std::atomic<bool> stop{false};
    std::atomic<long> trips{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(FetchClient, port, i, requests, std::ref(stop), std::ref(trips));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const long counted = trips.load();
    const double elapsed = timer.elapsed() / 1000.0;
    stop = true;
    // Serve until every client has had its last answer and left.
    while (server.SessionCount() > 0 && timer.elapsed() < (seconds + 10) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto& thread : threads)
        thread.join();
    std::printf("fetch round trips, %d clients:          %8.0f per second (%ld in %.1f s)\n", clients,
                counted / elapsed, counted, elapsed);
    control.CloseServer("dunmark");
    return 0;
}
