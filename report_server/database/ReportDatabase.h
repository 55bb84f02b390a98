#pragma once
// Making, completing and opening the report database "server.mdb" (an SQLite file
// under that name). Free functions over a platform::Database; call them on the
// thread that owns it. Failures come back as Status and are never hidden by
// replacing a file: a file that exists but cannot be opened is left untouched.

#include "platform/core/Status.h"
#include "platform/records/Database.h"

#include <string>

// Creates a new file at path holding every table of the first group with its
// indexes. The file is built under a temporary name and linked into place only
// when every table and index was made, so a half-made database never appears and
// an existing file is never replaced (that is an error). When any table cannot be
// made, nothing is created and the Status names every failure.
platform::Status CreateReportDatabase(const std::string& path);

// Adds the later tables (update_0002, studykey, patient) that the open database
// lacks, each with its indexes in one transaction. Tables already there are not
// touched. Failures are collected in the Status; the other tables still go on.
platform::Status UpgradeReportDatabase(platform::Database& db);

// Start-up's open: opens path when a file is there, else creates it and opens it;
// then completes it. An existing file that cannot be opened is reported, never
// re-created. Ok when the database is open (an upgrade failure is logged).
platform::Status OpenReportDatabase(platform::Database& db, const std::string& path);
