#pragma once
// Making, completing and opening the report database "server.mdb" (an SQLite file
// under that name). Free functions over a platform::Database; call them on the
// thread that owns it. Failures come back as Status and are never hidden by
// replacing a file: a file that exists but cannot be opened is left untouched.

#include "platform/core/Status.h"
#include "platform/records/Database.h"

#include <string>

// Creates a new file at path holding every table of the first group with its
// indexes, all made in one transaction. The file is built as a writer file of
// its own (platform/paths/WriterFile.h) under a hidden name and put in place,
// synced, only when every table and index was made, so a half-made database
// never appears. An existing file is never replaced (that is an error),
// but for an empty one (0 bytes), which holds nothing and stands for a missing
// file. When anything cannot be made, nothing is created and the Status says why.
platform::Status CreateReportDatabase(const std::string& path);

// Makes every table of both groups that the open database lacks (the later
// tables of an older file; all of them in a file left without its tables), with
// their indexes, in one transaction: all of them or none. Tables already there
// are not touched but for the indexes of their definition they lack, and but
// for a table whose file declares narrower text columns than its definition
// (report_index of an older file): that one is made again as defined, with its
// rows and indexes, in one transaction. Failures are collected in the Status.
platform::Status UpgradeReportDatabase(platform::Database& db);

// Removes what a build of the database at path left when its process ended in the
// middle: the build (".<name>.new-XXXXXX" beside it, a writer file that its
// builder holds locked while it lives, platform/paths/AbandonedFiles.h) and
// SQLite's journal beside it ("-journal"). A build a living process holds is
// kept. Each removal is logged.
void RemoveAbandonedBuilds(const std::string& path);

// The page cache of the server's connection, in KiB: the day lists' queries read
// requests spread over the whole table, so SQLite's default (2 MiB) is read again
// from the file for each list once the database holds some 100,000 requests.
inline constexpr int kReportCacheKiB = 64 * 1024;

// Start-up's open: removes abandoned builds (above), then opens path when a file
// is there, else (or when the file is empty) creates it and opens it; then
// completes it and sets its page cache (kReportCacheKiB). An existing file that
// cannot be opened is reported, never re-created. Ok when the database is open
// (an upgrade failure or a refused cache size is logged).
platform::Status OpenReportDatabase(platform::Database& db, const std::string& path);
