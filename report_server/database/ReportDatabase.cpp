#include "report_server/database/ReportDatabase.h"

#include "platform/core/Log.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"
#include "platform/records/Statement.h"
#include "report_server/database/ReportSchema.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

using platform::Database;
using platform::Status;
using platform::TableDef;
using platform::Transaction;

namespace {

// The tables with their indexes as one unit: all of them or none, so no start
// (nor a crash or a full disk during one) leaves a file with part of its schema.
Status MakeTables(Database& db, const std::vector<const TableDef*>& tables)
{
    Transaction tx(db);
    if (!tx.Begun())
        return tx.Begun();
    for (const TableDef* table : tables) {
        Status status = db.Execute(platform::CreateTableSql(*table));
        for (const std::string& sql : platform::CreateIndexSql(*table)) {
            if (!status)
                break;
            status = db.Execute(sql);
        }
        if (!status)
            return status.WithContext("table " + table->name);
    }
    return tx.Commit();
}

std::uintmax_t SizeOrZero(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// A file of no bytes holds no database (SQLite would take it for an empty one):
// it stands for a missing file. A link to one does not, nor one whose pages wait
// in a write-ahead log beside it.
bool IsEmptyFile(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size == 0 && SizeOrZero(path + "-wal") == 0;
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

// The characters a column of the file holds at most: n for "VARCHAR(n)", 0
// (no bound) for any other declared type.
int DeclaredLimit(const std::string& type)
{
    if (type.rfind("VARCHAR(", 0) != 0)
        return 0;
    return std::atoi(type.c_str() + 8);
}

// Whether the definition lets a column hold more than the file's declaration.
bool DefinitionIsWider(const platform::ColumnDef& column, const std::string& declared)
{
    const int limit = DeclaredLimit(declared);
    if (limit == 0)
        return false;
    return column.type == platform::ColumnType::Memo ||
           (column.type == platform::ColumnType::Text && column.size > limit);
}

// A table whose file declares narrower text columns than its definition (an
// older file, made before its report texts became Memo) is made again as
// defined, in one transaction: its rows are copied with their rowids (so the
// order a walk in table order sees stays) and its indexes made again. SQLite
// cannot change a column's declaration in place. A table whose columns are not
// exactly those of its definition is left as it is.
Status WidenColumns(Database& db, const TableDef& table)
{
    const std::vector<Database::TableColumn>* columns = nullptr;
    if (Status status = db.TableColumns(table.name, &columns); !status)
        return status.WithContext("columns of " + table.name);
    if (columns->size() != table.columns.size())
        return Status::Ok();
    bool wider = false;
    std::string names;
    for (const Database::TableColumn& column : *columns) {
        const platform::ColumnDef* def = table.FindColumn(column.name);
        if (!def)
            return Status::Ok();
        wider = wider || DefinitionIsWider(*def, column.type);
        names += (names.empty() ? "" : ", ") + platform::QuoteIdentifier(column.name);
    }
    if (!wider)
        return Status::Ok();

    TableDef widened = table;
    widened.name = table.name + ".widened";
    widened.indexes.clear();
    const std::string name = platform::QuoteIdentifier(table.name);
    const std::string temp = platform::QuoteIdentifier(widened.name);
    Transaction tx(db);
    Status status = tx.Begun();
    if (status)
        status = db.Execute(platform::CreateTableSql(widened));
    if (status)
        status = db.Execute("INSERT INTO " + temp + " (rowid, " + names + ") SELECT rowid, " + names +
                            " FROM " + name);
    if (status)
        status = db.Execute("DROP TABLE " + name);
    if (status)
        status = db.Execute("ALTER TABLE " + temp + " RENAME TO " + name);
    for (const std::string& sql : platform::CreateIndexSql(table)) {
        if (!status)
            break;
        status = db.Execute(sql);
    }
    if (status)
        status = tx.Commit();
    if (status)
        LOG_INFO("table " << table.name << " made again with its wider columns");
    return status.WithContext("widening " + table.name);
}

namespace fs = std::filesystem;

// The writer tag of the builds of the database named `databaseName`: a build is
// the hidden file ".<name>.new-XXXXXX" (and its SQLite journal beside it).
std::string BuildTag(const std::string& databaseName) { return databaseName + ".new"; }

// Removes the journal SQLite keeps beside a build (`build` + "-journal"), logged.
void RemoveJournalOf(const fs::path& build)
{
    std::error_code ec;
    const fs::path journal = build.string() + "-journal";
    if (fs::remove(journal, ec))
        LOG_WARNING("removed " << journal.string() << ", left by a database build that never ended");
    else if (ec)
        LOG_WARNING("cannot remove " << journal.string() << ": " << ec.message());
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
    const bool replacesEmptyFile = IsEmptyFile(path);
    if (!replacesEmptyFile && fs::exists(fs::symlink_status(path, ec)))
        return Status::Error("create " + path + ": a file of that name exists");
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();

    // The build is a writer file of its own, locked from its birth to its
    // placing; SQLite opens it by its hidden name.
    platform::WriterFile build;
    Status made = build.Create(folder, BuildTag(name));
    fs::path temp;
    if (made)
        temp = build.GiveHiddenName(&made);
    if (!made)
        return made.WithContext("create " + path);
    Status result;
    {
        Database db;
        // An empty file opens as an empty database; its header is written at once.
        Status status = db.Open(temp.string());
        if (status)
            status = db.Execute("PRAGMA user_version = 0; BEGIN IMMEDIATE; COMMIT;");
        if (status) {
            std::vector<const TableDef*> tables;
            for (const TableDef& table : ReportTablesAtCreation())
                tables.push_back(&table);
            result = MakeTables(db, tables);
        } else {
            result = status;
        }
    }
    // What SQLite left beside the build goes while the build is still locked.
    fs::remove(temp.string() + "-journal", ec);
    if (!result) {
        // A file without all its tables would be taken for a good one from now on
        // (start-up only creates a missing file): nothing is put in place.
        LOG_ERROR(result.text());
        return result.WithContext("create " + path + " (nothing created)");
    }
    if (replacesEmptyFile) {
        // The empty file gives way, unless something wrote to it meanwhile.
        if (!IsEmptyFile(path))
            return Status::Error("create " + path + ": the empty file was written meanwhile");
        // A journal beside it could only roll the new file back to nothing.
        fs::remove(path + "-journal", ec);
        return build.Replace(name).WithContext("create " + path);
    }
    // Placed only where no file has the name: a file that appeared meanwhile is kept.
    return build.Place(name).WithContext("create " + path);
}

void RemoveAbandonedBuilds(const std::string& path)
{
    const fs::path database(path);
    const fs::path folder = database.has_parent_path() ? database.parent_path() : fs::path(".");
    platform::ClaimAbandonedFiles(folder, platform::HiddenNamePattern(BuildTag(database.filename().string())),
                                  "database build", [](const platform::AbandonedFile& build) {
                                      RemoveJournalOf(build.path);
                                      return true;
                                  });
}

Status UpgradeReportDatabase(Database& db)
{
    if (!db.IsOpen())
        return Status::Error("upgrade: database not open");
    Status result;
    std::vector<const TableDef*> missing;
    for (const TableDef& table : ReportTablesAtCreation()) {
        if (db.TableExists(table.name)) {
            Collect(&result, WidenColumns(db, table));
            Collect(&result, CompleteIndexes(db, table));
        }
        else
            missing.push_back(&table);
    }
    for (const TableDef& table : ReportTablesAddedLater()) {
        if (!db.TableExists(table.name))
            missing.push_back(&table);
    }
    if (!missing.empty())
        Collect(&result, MakeTables(db, missing));
    return result.WithContext("upgrade " + db.Path());
}

Status OpenReportDatabase(Database& db, const std::string& path)
{
    RemoveAbandonedBuilds(path);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)) || IsEmptyFile(path)) {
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
    if (Status cache = db.Execute("PRAGMA cache_size = -" + std::to_string(kReportCacheKiB)); !cache)
        LOG_ERROR(cache.text());
    return Status::Ok();
}
