#include "report_server/database/ReportDatabase.h"

#include "platform/core/Log.h"
#include "platform/records/Statement.h"
#include "report_server/database/ReportSchema.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using platform::Database;
using platform::Status;
using platform::TableDef;
using platform::Transaction;

namespace {

// The table and its indexes as one unit: all of it or none of it.
Status MakeTable(Database& db, const TableDef& table)
{
    Transaction tx(db);
    if (!tx.Begun())
        return tx.Begun();
    Status status = db.Execute(platform::CreateTableSql(table));
    for (const std::string& sql : platform::CreateIndexSql(table)) {
        if (!status)
            break;
        status = db.Execute(sql);
    }
    if (status)
        status = tx.Commit();
    return status.WithContext("table " + table.name);
}

bool IndexExists(Database& db, const std::string& name, Status* status)
{
    platform::Statement* query =
        db.Cached("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1", status);
    if (!query || !(*status = query->Bind({platform::SqlValue(name)})))
        return false;
    const platform::Statement::StepResult result = query->Step();
    if (result == platform::Statement::StepResult::Error)
        *status = query->LastError();
    query->Reset();
    return result == platform::Statement::StepResult::Row;
}

// The indexes of the table's definition that the file lacks (an older file made
// before they were defined), made now.
Status CompleteIndexes(Database& db, const TableDef& table)
{
    TableDef missing{table.name, {}, {}};
    Status status;
    for (const platform::IndexDef& index : table.indexes) {
        if (!IndexExists(db, platform::SqliteIndexName(table.name, index.name), &status) && status)
            missing.indexes.push_back(index);
        if (!status)
            break;
    }
    for (const std::string& sql : platform::CreateIndexSql(missing)) {
        if (!status)
            break;
        status = db.Execute(sql);
    }
    return status.WithContext("indexes of " + table.name);
}

void Collect(Status* all, const Status& one)
{
    if (one.ok())
        return;
    LOG_ERROR(one.text());
    *all = all->ok() ? one : Status::Error(all->text() + "; " + one.text());
}

}  // namespace

Status CreateReportDatabase(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return Status::Error("create " + path + ": a file of that name exists");
    std::string temp = path + ".new-" + std::to_string(getpid());
    std::filesystem::remove(temp, ec);

    Status result;
    {
        Database db;
        Status status = db.Create(temp);
        if (!status) {
            std::filesystem::remove(temp, ec);
            return status.WithContext("create " + path);
        }
        for (const TableDef& table : ReportTablesAtCreation())
            Collect(&result, MakeTable(db, table));
    }
    if (!result) {
        // A file without all its tables would be taken for a good one from now on
        // (start-up only creates a missing file): nothing is put in place.
        std::filesystem::remove(temp, ec);
        std::filesystem::remove(temp + "-journal", ec);
        return result.WithContext("create " + path + " (nothing created)");
    }
    // link() refuses an existing name: a file that appeared meanwhile is kept.
    if (link(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        std::filesystem::remove(temp, ec);
        return Status::Error("create " + path + ": " + std::strerror(error));
    }
    std::filesystem::remove(temp, ec);
    return result.WithContext("create " + path);
}

Status UpgradeReportDatabase(Database& db)
{
    if (!db.IsOpen())
        return Status::Error("upgrade: database not open");
    Status result;
    for (const TableDef& table : ReportTablesAtCreation()) {
        if (db.TableExists(table.name))
            Collect(&result, CompleteIndexes(db, table));
    }
    for (const TableDef& table : ReportTablesAddedLater()) {
        if (!db.TableExists(table.name))
            Collect(&result, MakeTable(db, table));
    }
    return result.WithContext("upgrade " + db.Path());
}

Status OpenReportDatabase(Database& db, const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        Status created = CreateReportDatabase(path);
        if (!created)
            LOG_ERROR(created.text());
    }
    Status status = db.Open(path);
    if (!status)
        return status;
    Status upgraded = UpgradeReportDatabase(db);
    if (!upgraded)
        LOG_ERROR(upgraded.text());
    return Status::Ok();
}
