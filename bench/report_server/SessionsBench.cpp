// Answer times of the report server's client sessions with 100,000 requests and
// reports in the database (default sizes; see usage):
//  - the day's worklist (2549) and the study search (2) run in process, replies
//    counted but not sent: milliseconds per answer, median of the runs;
//  - examination fetch round trips (2450, 2451, 2499 -> 2450 ... 2499) per second
//    over loopback, from 10 clients on their own threads speaking the raw wire
//    format to the link control that serves the sessions on the main thread.
// Prints the figures; run it by hand (bench/README.md).
//
// usage: bench_report_sessions [requests] [clients] [seconds]

#include "bench/common/BenchTools.h"
#include "message_link/CCorvinaCtrl.h"
#include "message_link/testing/LoopbackPort.h"
#include "message_link/testing/RawWire.h"
#include "report_server/ReportDatabase.h"
#include "report_server/sessions/CSessionServer.h"
#include "report_server/sessions/StudySearch.h"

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

// Counts replies instead of sending them.
class CountingLink : public ISessionLink {
public:
    std::int32_t EventConnection() const override { return 1; }
    bool SendText(std::int32_t, std::int32_t, const std::string&) override { return ++count, true; }
    bool SendLong(std::int32_t, std::int32_t, std::int32_t) override { return ++count, true; }
    long count = 0;
};

bool Seed(platform::Database& db, int requests)
{
    const int patients = std::max(1, requests / 5);
    const std::string n = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) ";
    const std::pair<const char*, int> steps[] = {
        {"INSERT INTO patient_index (PatientID, Name, Sex, Birth) "
         "SELECT printf('P%06d', i), '病人' || i, CASE i % 2 WHEN 0 THEN 'M' ELSE 'F' END, '1970/01/01' FROM n",
         patients},
        {"INSERT INTO master_index (exam_no, PatientID, exam_class, ct_id, req_date_time, req_dept, result_status) "
         "SELECT printf('%09d_%02d', i, i % 60), printf('P%06d', i % ?2), "
         "CASE i % 5 WHEN 0 THEN 'CT' WHEN 1 THEN 'MR' WHEN 2 THEN 'US' WHEN 3 THEN 'XRA' ELSE 'ECT' END, "
         "printf('%09d', i), datetime('2026-01-01 08:00:00', '+' || (i % 365) || ' days', '+' || (i % 600) || ' "
         "minutes'), 'dept', 'A' FROM n",
         requests},
        {"INSERT INTO report_index (exam_no, PatientID, impression, description, report_physician, result_status) "
         "SELECT printf('%09d_%02d', i, i % 60), printf('P%06d', i % ?2), '未见异常', '描述' || i, 'Dr', "
         "CASE i % 3 WHEN 0 THEN '0' ELSE '1' END FROM n WHERE i % 2 = 0",
         requests},
        {"INSERT INTO patient (PatientID, Name, Sex, Birth, Tel, Address) "
         "SELECT printf('P%06d', i), '病人' || i, 'M', '19700101', '555', '北京' FROM n",
         patients},
        {"INSERT INTO study (StudyUID, PatientID, StudyID, ExamType, BodyPart, StudyDate, Modality) "
         "SELECT '1.2.' || i, printf('P%06d', i % ?2), i, 'CT', CASE i % 4 WHEN 0 THEN 'HEAD' ELSE 'CHEST' END, "
         "date('2026-01-01', '+' || (i % 365) || ' days') || ' 00:00:00', 'CT' FROM n",
         requests},
        {"INSERT INTO series (SerInsUID, StudyUID) SELECT '1.3.' || i, '1.2.' || i FROM n", requests},
        {"INSERT INTO image (InstanceUID, SerInsUID) SELECT '1.4.' || i, '1.3.' || (i / 3) FROM n", requests * 3},
    };
    platform::Transaction transaction(db);
    for (const auto& [sql, count] : steps) {
        std::string text = n + sql;
        platform::Status status = db.Execute(text, {std::int64_t{count}, std::int64_t{patients}});
        if (!status) {
            // ?2 is not in every statement: retry with one value.
            status = db.Execute(text, {std::int64_t{count}});
        }
        if (!status) {
            std::fprintf(stderr, "seeding failed: %s\n", status.text().c_str());
            return false;
        }
    }
    return transaction.Commit().ok();
}

// Median milliseconds of runs of commands on one session.
double TimeCommands(CSessionServer& server, CountingLink& link,
                    const std::vector<std::pair<int, QString>>& commands, int runs, long* replies)
{
    return bench::MedianMs(runs, [&] {
        link.count = 0;
        for (const auto& [code, text] : commands)
            server.OnGetCommandMessage("bench", code, text);
        *replies = link.count;
    });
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
    int fd = link_testing::ConnectLoopback(port, true);
    if (fd < 0)
        return;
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
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    const int requests = bench::CountArg(argc, argv, 1, 100000);
    const int clients = bench::CountArg(argc, argv, 2, 10);
    const int seconds = bench::CountArg(argc, argv, 3, 5);

    QTemporaryDir folder;
    const std::string path = folder.filePath("server.mdb").toStdString();
    platform::Database db;
    if (!CreateReportDatabase(path).ok() || !OpenReportDatabase(db, path).ok())
        return 1;
    auto seedStart = Clock::now();
    if (!Seed(db, requests))
        return 1;
    std::printf("seeded %d requests, %d reports, %d studies in %.1f s\n", requests, (requests + 1) / 2, requests,
                std::chrono::duration<double>(Clock::now() - seedStart).count());

    UserTable users{};
    {
        CountingLink link;
        CSessionServer server(db, users, link);
        server.OnPutCommandStatus("bench", 0);
        long replies = 0;
        double ms = TimeCommands(server, link,
                                 {{2500, ""}, {2501, "CT"}, {2502, "1"}, {2503, "2026/06/15"}, {2549, ""}}, 21, &replies);
        std::printf("worklist, 1 day of one class:          %8.2f ms  (%ld replies)\n", ms, replies);
        ms = TimeCommands(server, link, {{2500, ""}, {2501, "CT"}, {2502, "30"}, {2503, "2026/06/15"}, {2549, ""}}, 11,
                          &replies);
        std::printf("worklist, 30 days of one class:        %8.2f ms  (%ld replies)\n", ms, replies);
        ms = TimeCommands(server, link, {{1, ""}, {2, ""}}, 5, &replies);
        std::printf("study search, no criteria (%d rows): %8.2f ms  (%ld replies)\n", kStudySearchRowLimit, ms, replies);
        ms = TimeCommands(server, link, {{1, ""}, {1000, "P000123"}, {2, ""}}, 21, &replies);
        std::printf("study search, one patient:             %8.2f ms  (%ld replies)\n", ms, replies);
        ms = TimeCommands(server, link, {{1, ""}, {1001, "病人1234"}, {1021, "2026/03/01"}, {1022, "2026/03/31"}, {2, ""}},
                          11, &replies);
        std::printf("study search, name contains + month:   %8.2f ms  (%ld replies)\n", ms, replies);
    }

    CCorvinaCtrl control;
    const int port = link_testing::FreeLoopbackPort();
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
