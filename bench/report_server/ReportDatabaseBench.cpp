// Lookups per second on master_index with 100,000 requests in the database, for
// each of its indexes: the record sets' seek "=" and scan while the key matches,
// beside the same lookup as one plain prepared SQL query, in the same run and on
// the same keys. Prints the figures and the ratio.
//
// usage: bench_report_database [requests] [lookups]

#include "report_server/database/ReportDatabase.h"
#include "report_server/database/ReportRecordSets.h"

#include "platform/records/Database.h"
#include "platform/testsupport/TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Formats the request number as nine zero-padded digits, an underscore and i % 60 in two digits,
// e.g. 12345 gives "000012345_45". Each i gets its own exam number.
std::string ExamNo(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%09d_%02d", i, i % 60);
    return text;
}
// PatientId groups three requests (0, 1 and 2 give "P0"), and CtId groups two (4 and 5 give
// "100002"). ExamClass then differs between the two requests of one ct_id (4 is CT, 5 is MR), so a
// (ct_id, exam_class) pair matches one row.
std::string PatientId(int i) { return "P" + std::to_string(i / 3); }       // 3 requests each
std::string CtId(int i) { return std::to_string(100000 + i / 2); }          // 2 per number
const char* const kClasses[] = {"CT", "MR", "US", "XRA"};
std::string ExamClass(int i) { return kClasses[i % 4]; }

// The name selects the record set's index. keys turns a request number into the key values, in the
// order both Seek and the query's ?1, ?2 take them.
struct Index {
    const char* name;
    const char* sql;  // the same lookup as one query
    std::vector<std::string> (*keys)(int);
};

const Index kIndexes[] = {
    {"exam_no", "SELECT exam_no, PatientID, req_date_time FROM master_index WHERE exam_no = ?1",
     [](int i) { return std::vector<std::string>{ExamNo(i)}; }},
    {"PatientID", "SELECT exam_no, PatientID, req_date_time FROM master_index WHERE PatientID = ?1",
     [](int i) { return std::vector<std::string>{PatientId(i)}; }},
    {"ct_id",
     "SELECT exam_no, PatientID, req_date_time FROM master_index WHERE ct_id = ?1 AND exam_class = ?2",
     [](int i) { return std::vector<std::string>{CtId(i), ExamClass(i)}; }},
};

// All inserts run in one transaction. The first failing insert prints its status and returns false
// before Commit.
bool Fill(platform::Database& db, int rows)
{
    platform::Transaction tx(db);
    for (int i = 0; i < rows; ++i) {
        platform::Status status = db.Execute(
            "INSERT INTO master_index (exam_no, PatientID, ct_id, exam_class, req_date_time, "
            "result_status) VALUES (?1, ?2, ?3, ?4, ?5, 'A')",
            {ExamNo(i), PatientId(i), CtId(i), ExamClass(i), std::string("2026-12-14 08:00:00")});
        if (!status) {
            std::fprintf(stderr, "fill: %s\n", status.text().c_str());
            return false;
        }
    }
    return tx.Commit().ok();
}

}  // namespace

int main(int argc, char** argv)
{
    int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    int lookups = argc > 2 ? std::atoi(argv[2]) : 100000;
    const test_support::TempFolder work;
    const std::filesystem::path folder = work.Path();
    std::string path = (folder / "server.mdb").string();

    platform::Database db;
    platform::Status status = OpenReportDatabase(db, path);
    if (!status || !Fill(db, rows)) {
        std::fprintf(stderr, "setup failed: %s\n", status.text().c_str());
        return 1;
    }
    std::printf("master_index: %d requests, %d lookups per index\n", rows, lookups);

    // A fixed seed gives the same picks on every run. Both timings below walk this one vector, so
    // they look up identical keys.
    std::mt19937 random(42);
    std::vector<int> picks(static_cast<size_t>(lookups));
    for (int& pick : picks)
        pick = static_cast<int>(random() % static_cast<unsigned>(rows));

    CExamMaster requests(db);
    if (!requests.Open()) {
        std::fprintf(stderr, "open master_index failed\n");
        return 1;
    }
    for (const Index& index : kIndexes) {
        if (!requests.SetCurrentIndex(index.name))
            return 1;
        long found = 0;
        auto start = Clock::now();
        for (int pick : picks) {
            std::vector<std::string> keys = index.keys(pick);
            // A failed Seek or no match skips the key. Otherwise the scan starts on the first
            // matching record and continues through the records that follow.
            if (!requests.Seek("=", keys) || requests.NoMatch())
                continue;
            while (!requests.IsEOF()) {
                // The record set does not stop at the end of the key by itself. Each record's key
                // fields are compared with the sought keys, and the scan ends at the first record
                // that differs or when MoveNext fails.
                bool same = std::string_view(index.name) == "exam_no" ? requests.m_exam_no == keys[0]
                            : std::string_view(index.name) == "PatientID"
                                ? requests.m_PatientID == keys[0]
                                : requests.m_ct_id == keys[0] && requests.m_exam_class == keys[1];
                if (!same)
                    break;
                ++found;
                if (!requests.MoveNext())
                    break;
            }
        }
        double seekSeconds = std::chrono::duration<double>(Clock::now() - start).count();

        long sqlFound = 0;
        start = Clock::now();
        for (int pick : picks) {
            std::vector<std::string> keys = index.keys(pick);
            platform::Status error;
            // The statement is fetched from the cache for every lookup, so that lookup is part of
            // the timed cost. Reset after the last row readies it for the next Bind.
            platform::Statement* query = db.Cached(index.sql, &error);
            std::vector<platform::SqlValue> params(keys.begin(), keys.end());
            if (!query || !query->Bind(params))
                return 1;
            // Three columns are read per row, the fields the query selects, and each row is
            // counted like a scanned record.
            while (query->Step() == platform::Statement::StepResult::Row) {
                (void)query->Column(0);
                (void)query->Column(1);
                (void)query->Column(2);
                ++sqlFound;
            }
            query->Reset();
        }
        double sqlSeconds = std::chrono::duration<double>(Clock::now() - start).count();

        // Lookups per second is the pick count over elapsed seconds. The ratio is SQL time over
        // seek time, so above 1 means seek and scan was faster. Both row counts are printed for
        // comparison.
        std::printf("index %-10s seek+scan %9.0f lookups/s (%ld rows)   plain SQL %9.0f lookups/s "
                    "(%ld rows)   ratio %.2f\n",
                    index.name, lookups / seekSeconds, found, lookups / sqlSeconds, sqlFound,
                    sqlSeconds / seekSeconds);
    }
    requests.Close();
    db.Close();
    return 0;
}
