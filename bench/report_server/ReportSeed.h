#pragma once
// What the report server's benchmarks share: a report database filled with a
// given number of requests (a patient for every five, a report for every second
// request in three states, and on request a study, series and three images per
// request), and the worklist's rows read by one plain SQL query through SQLite's
// C interface, the anchor its answer times are set beside. Plain functions; any
// thread with its own connection.

#include "report_server/database/RequestDates.h"
#include "platform/records/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace bench {

enum class SeedStudies { No, Yes };

inline bool SeedReportDatabase(platform::Database& db, int requests, SeedStudies studies = SeedStudies::Yes)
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
    const std::size_t used = studies == SeedStudies::Yes ? std::size(steps) : std::size(steps) - 3;
    for (std::size_t step = 0; step < used; ++step) {
        const auto& [sql, count] = steps[step];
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

// The worklist's rows as one plain query: the requests of class ?1 in the window
// ?2 .. ?3 that have no report, with their patient's name and the day, in the
// table's order.
inline constexpr const char* kPlainWorklistSql =
    "SELECT m.exam_no, p.Name, substr(m.req_date_time, 1, 10) FROM master_index AS m "
    "LEFT JOIN patient_index AS p ON p.PatientID = m.PatientID "
    "WHERE m.exam_class = ?1 AND m.req_date_time >= ?2 AND m.req_date_time <= ?3 "
    "AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no = m.exam_no) ORDER BY m.rowid";

// Runs the plain worklist query for class CT in the window on statement (prepared
// from kPlainWorklistSql), reading every text as a reply would, and resets it.
// The number of rows, -1 on failure.
inline long PlainWorklistOn(sqlite3_stmt* statement, const DayWindow& window)
{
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
    sqlite3_reset(statement);
    asm volatile("" : : "r"(bytes));
    return step == SQLITE_DONE ? rows : -1;
}

// The same on a statement prepared for this one run, as a program that keeps
// none would run it.
inline long PlainWorklist(sqlite3* db, const DayWindow& window)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kPlainWorklistSql, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const long rows = PlainWorklistOn(statement, window);
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace bench
