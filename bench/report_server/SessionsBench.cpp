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
#include "message_link/CCorvinaCtrl.h"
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
                    const std::vector<std::pair<int, QString>>& commands, int runs, long* replies,
                    bench::Warm warm = bench::Warm::No)
{
    return bench::MedianMs(
        runs,
        [&] {
            link.count = 0;
            for (const auto& [code, text] : commands)
                server.OnGetCommandMessage("bench", code, text);
            *replies = link.count;
        },
        warm);
}

// The worklist's rows by one plain query: the requests of the class in the
// window that have no report, with their patient's name and the day, in the
// table's order. Returns the number of rows, -1 on failure.
long PlainWorklist(sqlite3* db, const DayWindow& window)
{
    static const char* const kSql =
        "SELECT m.exam_no, p.Name, substr(m.req_date_time, 1, 10) FROM master_index AS m "
        "LEFT JOIN patient_index AS p ON p.PatientID = m.PatientID "
        "WHERE m.exam_class = ?1 AND m.req_date_time >= ?2 AND m.req_date_time <= ?3 "
        "AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no = m.exam_no) ORDER BY m.rowid";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const std::string lower = window.LowerText(), upper = window.UpperText();
    sqlite3_bind_text(statement, 1, "CT", -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, lower.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 3, upper.c_str(), -1, SQLITE_STATIC);
    long rows = 0;
    std::size_t bytes = 0;  // the texts are read, as a reply would read them
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < 3; ++column)
            if (const unsigned char* text = sqlite3_column_text(statement, column))
                bytes += std::strlen(reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(statement);
    asm volatile("" : : "r"(bytes));
    return step == SQLITE_DONE ? rows : -1;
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
    int fd = test_support::ConnectLoopback(port, true);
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
    const int cacheMiB = argc > 4 ? bench::CountArg(argc, argv, 4, 0) : 0;
    const std::string cachePragma = "PRAGMA cache_size = -" + std::to_string(cacheMiB * 1024);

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
                                        runs, &replies, bench::Warm::Once);
                };
                auto sql = [&] { return bench::MedianMs(runs, [&] { rows = PlainWorklist(plain, window); }, bench::Warm::Once); };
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
