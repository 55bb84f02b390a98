// The day's worklist as a workstation waits for it: the real report server
// program (Dunmark) on a database of the given number of requests, asked over
// loopback by a raw link client (2500 clear, 2501 class, 2502 span, 2503 day,
// 2549 run) and timed from the request's first byte to its closing 2549 with
// every row read. Beside it, in alternating rounds:
//  - the anchor: the same rows by one plain SQL query through SQLite's C
//    interface in this process, on a connection opened as the server opens its
//    own (the report database's open: its page cache, no per-call lock, the same
//    pragmas), the statement prepared once and kept, as the server keeps its own;
//  - the same plain query on a connection with SQLite's defaults, prepared for
//    each run (the anchor of earlier figures);
//  - the same query run by the sqlite3 command line (a process per request).
// At spans of 1, 7, 30 and 365 days; milliseconds, min / median / max of the
// rounds' medians, the ratios to the anchor and what the link adds to it in µs,
// with the load average. Then another client's wait while long lists are
// answered: a second link client asks for the user list (2950 -> 2999) over and
// over while the first asks for the 365-day list; the longest and the median of
// its round trips, beside the same round trips with no list asked. With a long
// list's size, that many requests of class DR, none reported, all within the
// 365 days, are added afterwards, and the same is measured while that one list is
// answered.
//
// usage: bench_worklist_link [requests] [rounds] [long list rows]
//   (defaults 100000, 5 and none; the README's figures at 10000, 100000 and
//   1000000, the long list at 1000000 rows)
//   PROJECT_BINARY_DIR=<other build> runs that build's Dunmark instead.

#include "bench/common/BenchTools.h"
#include "bench/report_server/ReportSeed.h"
#include "message_link/PairMessage.h"
#include "message_link/testing/RawWire.h"
#include "platform/core/UniqueFd.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/SpawnedProgram.h"
#include "platform/testsupport/TempFolder.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/database/RequestDates.h"

#include <sqlite3.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDay = "2026/06/15";

// A link client on one blocking socket that reads answers in large pieces and
// walks the messages in them, so the client's own reading costs as little as a
// workstation's buffered socket does.
class WorklistClient {
public:
    explicit WorklistClient(int port) : m_fd(test_support::ConnectLoopback(port, true, 200)), m_buffer(1 << 20) {}
    bool Connected() const { return m_fd.IsOpen(); }

    bool Announce() { return Send(0, "bench::localhost"); }

    // Asks for the worklist of the class over days ending on kDay; the number of
    // rows answered (exam numbers), -1 when the link failed.
    long Worklist(int days, const char* examClass = "CT")
    {
        std::string request;
        Append(request, 2500, "");
        Append(request, 2501, examClass);
        Append(request, 2502, std::to_string(days));
        Append(request, 2503, kDay);
        Append(request, 2549, "");
        if (!link_testing::SendAll(m_fd.Get(), request.data(), request.size()))
            return -1;
        long rows = 0;
        for (;;) {
            while (m_end - m_begin >= pair_wire::kHeaderSize) {
                const pair_wire::PairMessageHeader header = pair_wire::ReadHeader(m_buffer.data() + m_begin);
                const std::size_t whole = pair_wire::kHeaderSize + static_cast<std::size_t>(header.length);
                if (m_end - m_begin < whole)
                    break;
                m_begin += whole;
                if (header.command == 2548)
                    ++rows;
                if (header.command == 2549)
                    return rows;
            }
            if (!Fill())
                return -1;
        }
    }

private:
    static void Append(std::string& bytes, int command, const std::string& text)
    {
        const std::size_t start = bytes.size();
        bytes.resize(start + pair_wire::kHeaderSize);
        pair_wire::WriteHeader(bytes.data() + start,
                               {command, static_cast<std::int32_t>(text.size()), pair_wire::PAIR_TYPE_TEXT});
        bytes += text;
    }
    bool Send(int command, const std::string& text)
    {
        std::string bytes;
        Append(bytes, command, text);
        return link_testing::SendAll(m_fd.Get(), bytes.data(), bytes.size());
    }
    // Keeps what is not yet walked and reads more after it.
    bool Fill()
    {
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        const ssize_t got = ::recv(m_fd.Get(), m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
        if (got <= 0)
            return false;
        m_end += static_cast<std::size_t>(got);
        return true;
    }

    platform::UniqueFd m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The plain query with its values written in, for the sqlite3 command line.
std::string LiteralQuery(const DayWindow& window)
{
    std::string sql = bench::kPlainWorklistSql;
    const auto put = [&sql](const std::string& mark, const std::string& value) {
        sql.replace(sql.find(mark), mark.size(), "'" + value + "'");
    };
    put("?1", "CT");
    put("?2", window.LowerText());
    put("?3", window.UpperText());
    return sql + ";";
}

// Runs the sqlite3 command line on the query, its output to /dev/null; false
// when it failed.
bool RunSqliteCli(const std::string& database, const std::string& sql)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("sqlite3", "sqlite3", "-readonly", database.c_str(), sql.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Spread {
    double min, median, max;
};
Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), bench::Median(values), values.back()};
}

// A second client that asks for the user list over and over on its own
// connection until stop, keeping each round trip's time.
class UserListClient {
public:
    explicit UserListClient(int port) : m_fd(test_support::ConnectLoopback(port, true, 200)) {}
    ~UserListClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }
    bool Announce() { return link_testing::SendMessage(m_fd, 0, pair_wire::PAIR_TYPE_TEXT, "other::localhost"); }

    // Round trips in ms until stop is set; empty when the link failed.
    std::vector<double> Ask(const std::atomic<bool>& stop)
    {
        std::vector<double> trips;
        while (!stop) {
            const auto start = Clock::now();
            if (!link_testing::SendMessage(m_fd, 2950, pair_wire::PAIR_TYPE_TEXT, ""))
                return {};
            for (pair_wire::PairMessageHeader header{};;) {
                if (!link_testing::ReadMessage(m_fd, &header))
                    return {};
                if (header.command == 2999)
                    break;
            }
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        return trips;
    }

private:
    int m_fd;
};

// Adds rows requests of class DR, none with a report, spread over the 365 days
// ending on kDay and entered out of their time order, each of one of patients.
bool SeedLongList(platform::Database& db, int rows, int patients)
{
    platform::Transaction transaction(db);
    const platform::Status status = db.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
        "INSERT INTO master_index (exam_no, PatientID, exam_class, ct_id, req_date_time, req_dept, result_status) "
        "SELECT printf('L%09d', i), printf('P%06d', i % ?2), 'DR', printf('%09d', i), "
        "datetime('2025-06-16 08:00:00', '+' || (i % 365) || ' days', '+' || (i % 600) || ' minutes'), 'dept', 'A' "
        "FROM n",
        {std::int64_t{rows}, std::int64_t{std::max(1, patients)}});
    if (!status) {
        std::fprintf(stderr, "seeding the long list failed: %s\n", status.text().c_str());
        return false;
    }
    return transaction.Commit().ok();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = bench::CountArg(argc, argv, 1, 100000);
    const int rounds = std::max(5, bench::CountArg(argc, argv, 2, 5));
    const int longRows = bench::CountArg(argc, argv, 3, 0);
    const char* binaryDir = std::getenv("PROJECT_BINARY_DIR");
    const std::string dunmark = std::string(binaryDir ? binaryDir : BENCH_BINARY_DIR) + "/bin/Dunmark";

    test_support::TempFolder folder;
    test_support::TempFolder settings;
    const std::string path = folder.Path() + "/server.mdb";
    {
        platform::Database db;
        if (!CreateReportDatabase(path).ok() || !OpenReportDatabase(db, path).ok())
            return 1;
        const auto seedStart = Clock::now();
        if (!bench::SeedReportDatabase(db, requests, bench::SeedStudies::No))
            return 1;
        std::printf("seeded %d requests, %d reports in %.1f s\n", requests, (requests + 1) / 2,
                    std::chrono::duration<double>(Clock::now() - seedStart).count());
    }

    const int port = test_support::FreeLoopbackPort();
    test_support::SpawnedProgram server(dunmark, {"PROGRAM_FOLDER=" + folder.Path(), "SETTINGS_ROOT=" + settings.Path(),
                                                  "DUNMARK_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"});
    if (!server.Started() || !server.WaitUntilListening(port, std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s did not start listening on port %d\n", dunmark.c_str(), port);
        return 1;
    }
    WorklistClient client(port);
    if (!client.Connected() || !client.Announce())
        return 1;
    // The anchor: a connection opened by the report database's own open, as the
    // server opens its connection, with the query prepared once and kept.
    platform::Database asServer;
    sqlite3_stmt* kept = nullptr;
    if (!OpenReportDatabase(asServer, path).ok() ||
        sqlite3_prepare_v3(asServer.Handle(), bench::kPlainWorklistSql, -1, SQLITE_PREPARE_PERSISTENT, &kept,
                           nullptr) != SQLITE_OK)
        return 1;
    sqlite3* plain = nullptr;
    if (sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;

    std::printf("worklist of class CT through the real server and a link client, beside the same rows by plain SQL in "
                "process and by the sqlite3 command line\n%d requests, %d rounds, load average at start %s\n"
                "anchor: plain SQL on a connection opened as the server opens its own (%d KiB page cache, no per-call "
                "lock), prepared once; plain: SQLite's defaults, prepared each run\n",
                requests, rounds, bench::LoadAverage().c_str(), kReportCacheKiB);
    std::printf("%5s %6s | %23s | %23s | %17s | %16s | %23s | %17s | %23s\n", "days", "rows",
                "link ms (min/med/max)", "anchor ms", "link / anchor", "link - anchor us", "plain ms",
                "link / plain", "sqlite3 ms");
    for (const int days : {1, 7, 30, 365}) {
        const DayWindow window = MakeDayWindow(kDay, std::to_string(days), CalendarDate{2026, 6, 15});
        const std::string literal = LiteralQuery(window);
        const int runs = days > 30 ? 5 : 11;
        std::vector<double> link, anchor, sql, cli, anchorRatio, added, plainRatio;
        long linkRows = 0, anchorRows = 0, sqlRows = 0;
        bool failed = false;
        for (int round = 0; round < rounds && !failed; ++round) {
            const auto timeLink = [&] {
                return bench::MedianMs(runs, [&] { linkRows = client.Worklist(days); }, bench::Warm::Once);
            };
            const auto timeAnchor = [&] {
                return bench::MedianMs(runs, [&] { anchorRows = bench::PlainWorklistOn(kept, window); },
                                       bench::Warm::Once);
            };
            const auto timeSql = [&] {
                return bench::MedianMs(runs, [&] { sqlRows = bench::PlainWorklist(plain, window); },
                                       bench::Warm::Once);
            };
            const auto timeCli = [&] {
                return bench::MedianMs(std::max(3, runs / 2), [&] { failed |= !RunSqliteCli(path, literal); });
            };
            double a = 0, b = 0, d = 0, c = 0;
            if (round % 2 == 0) {
                a = timeLink();
                d = timeAnchor();
                b = timeSql();
                c = timeCli();
            } else {
                c = timeCli();
                b = timeSql();
                d = timeAnchor();
                a = timeLink();
            }
            link.push_back(a);
            anchor.push_back(d);
            sql.push_back(b);
            cli.push_back(c);
            anchorRatio.push_back(a / d);
            added.push_back((a - d) * 1000);
            plainRatio.push_back(a / b);
        }
        if (failed || linkRows < 0 || sqlRows < 0 || linkRows != sqlRows || anchorRows != sqlRows) {
            std::fprintf(stderr, "%d days: link %ld rows, anchor %ld rows, plain %ld rows%s\n", days, linkRows,
                         anchorRows, sqlRows, failed ? ", sqlite3 failed" : "");
            return 1;
        }
        const Spread l = SpreadOf(link), d = SpreadOf(anchor), s = SpreadOf(sql), c = SpreadOf(cli),
                     dr = SpreadOf(anchorRatio), ad = SpreadOf(added), pr = SpreadOf(plainRatio);
        std::printf("%5d %6ld | %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f | %5.2f %5.2f %5.2f | %5.0f %5.0f %5.0f | %7.3f "
                    "%7.3f %7.3f | %5.2f %5.2f %5.2f | %7.2f %7.2f %7.2f\n",
                    days, linkRows, l.min, l.median, l.max, d.min, d.median, d.max, dr.min, dr.median, dr.max, ad.min,
                    ad.median, ad.max, s.min, s.median, s.max, pr.min, pr.median, pr.max, c.min, c.median, c.max);
    }
    std::printf("load average %s (targets: link / anchor <= 1.2 at 100,000 and 1,000,000 requests on every span; "
                "link - anchor <= 25 us at 10,000 on 1, 7 and 30 days)\n",
                bench::LoadAverage().c_str());

    // Another client's round trips, alone and while 365-day lists are answered.
    UserListClient other(port);
    if (!other.Connected() || !other.Announce())
        return 1;
    long listRows = 0;
    const auto otherTrips = [&](int lists, const char* examClass = "CT") {
        std::atomic<bool> stop{false};
        std::vector<double> trips;
        std::thread asking([&] { trips = other.Ask(stop); });
        std::vector<double> listMs;
        for (int i = 0; i < lists; ++i) {
            const auto start = Clock::now();
            if ((listRows = client.Worklist(365, examClass)) < 0)
                break;
            listMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (lists == 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        asking.join();
        return std::make_pair(trips, listMs);
    };
    const auto [alone, none] = otherTrips(0);
    const auto [meanwhile, lists] = otherTrips(std::max(3, rounds));
    if (alone.empty() || meanwhile.empty() || lists.empty())
        return 1;
    const Spread a = SpreadOf(alone), m = SpreadOf(meanwhile), l = SpreadOf(lists);
    std::printf("another client's user list (2950 -> 2999), ms: alone %zu round trips, median %.3f, longest %.3f; "
                "while %zu lists of 365 days are answered (%.1f / %.1f / %.1f ms each) %zu round trips, median %.3f, "
                "longest %.3f\n",
                alone.size(), a.median, a.max, lists.size(), l.min, l.median, l.max, meanwhile.size(), m.median,
                m.max);

    if (longRows > 0) {
        const auto seedStart = Clock::now();
        if (!SeedLongList(asServer, longRows, requests / 5))
            return 1;
        std::printf("added %d requests of class DR in %.1f s, load average %s\n", longRows,
                    std::chrono::duration<double>(Clock::now() - seedStart).count(), bench::LoadAverage().c_str());
        const auto [longMeanwhile, longLists] = otherTrips(3, "DR");
        if (longMeanwhile.empty() || longLists.size() != 3 || listRows != longRows) {
            std::fprintf(stderr, "the long list: %zu answers, the last of %ld rows\n", longLists.size(), listRows);
            return 1;
        }
        const Spread lm = SpreadOf(longMeanwhile), ll = SpreadOf(longLists);
        std::printf("another client's user list while 3 lists of %ld rows are answered (%.0f / %.0f / %.0f ms each): "
                    "%zu round trips, median %.3f ms, longest %.3f ms (target: longest at most 100 ms)\n",
                    listRows, ll.min, ll.median, ll.max, longMeanwhile.size(), lm.median, lm.max);
    }
    std::printf("load average at end %s\n", bench::LoadAverage().c_str());
    sqlite3_finalize(kept);
    sqlite3_close(plain);
    return 0;
}
