/*
 * Manages one SQLite connection. OpenHandle opens the handle for both Open and Create and checks
 * that the file reads as a database; Close tears down the handle together with the
 * prepared-statement cache and the per-table column lists. Statements with parameters go through
 * Cached, which prepares each SQL text once and returns the same object on later calls.
 * TableColumns keeps column lists only for the schema version it last read. Transaction wraps a
 * uniquely named savepoint on the same connection and rolls it back in its destructor unless
 * Commit released it.
 */
#include "platform/records/Database.h"

#include "platform/core/Log.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>

namespace platform {

Database::~Database()
{
    Close();
}

Status Database::OpenHandle(const std::string& path, int flags)
{
    // Reopening an object that is already open first drops the earlier connection and everything
    // cached for it.
    Close();
    sqlite3* db = nullptr;
    // A connection is used on one thread only, so SQLite's own lock around every
    // call on it (each step, each column read) is left out.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle that carries the message, so it is read from
        // there when present. sqlite3_close accepts a null handle, so both paths release what they
        // got.
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Status::Error(text).WithContext("open " + path);
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5000 ms for another connection's lock to clear before a call fails as busy.
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
    m_path = path;
    // Reading the schema proves the file is a database (a damaged or foreign file
    // fails here, before anyone writes to it).
    Status status = Execute("SELECT count(*) FROM sqlite_master");
    if (!status) {
        Close();
        return status.WithContext("open " + path);
    }
    return Status::Ok();
}

Status Database::Open(const std::string& path)
{
    std::error_code ec;
    // Checking here means a missing path fails before SQLite could create a file. The error_code
    // overload does not throw, and a directory is refused the same way as a missing file.
    if (!std::filesystem::is_regular_file(path, ec))
        return Status::Error("open " + path + ": no such database file");
    return OpenHandle(path, SQLITE_OPEN_READWRITE);
}

Status Database::Create(const std::string& path)
{
    std::error_code ec;
    // symlink_status also counts a dangling symbolic link as something that exists, so Create
    // never writes through one.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return Status::Error("create " + path + ": a file of that name exists");
    Status status = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!status)
        return status;
    // Writes the file header now, so the new file is a database even when empty.
    status = Execute("PRAGMA user_version = 0; BEGIN IMMEDIATE; COMMIT;");
    if (!status)
        Close();
    return status;
}

void Database::Close()
{
    // The cached statements belong to this handle, so they are dropped before the handle itself is
    // closed.
    m_cache.clear();
    m_tableColumns.clear();
    m_schemaVersion = -1;
    if (m_db) {
        int rc = sqlite3_close(m_db);
        if (rc != SQLITE_OK)
            LOG_WARNING("close " << m_path << ": " << sqlite3_errstr(rc));
        m_db = nullptr;
    }
}

Status Database::Execute(const std::string& sql)
{
    if (!m_db)
        return Status::Error("database not open");
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return Status::Error(text);
    }
    return Status::Ok();
}

Status Database::Execute(const std::string& sql, const std::vector<SqlValue>& values)
{
    Status status;
    Statement* statement = Cached(sql, &status);
    if (!statement)
        return status;
    status = statement->Bind(values);
    if (!status)
        return status;
    return statement->Run();
}

Statement* Database::Cached(const std::string& sql, Status* error)
{
    auto found = m_cache.find(sql);
    if (found != m_cache.end()) {
        // Binding an empty list is how a reused statement comes back with its bindings cleared, as
        // the header promises; the status of that call is ignored.
        found->second->Bind(std::vector<SqlValue>{}).ok();
        return found->second.get();
    }
    auto statement = std::make_unique<Statement>();
    Status status = statement->Prepare(m_db, sql);
    if (!status) {
        if (error)
            *error = status;
        return nullptr;
    }
    Statement* raw = statement.get();
    // The map owns the statement, and the returned pointer stays valid until Close clears the
    // cache.
    m_cache.emplace(sql, std::move(statement));
    return raw;
}

bool Database::TableExists(const std::string& table)
{
    Status status;
    Statement* statement =
        Cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", &status);
    if (!statement || !statement->Bind({SqlValue(table)}))
        return false;
    bool exists = statement->Step() == Statement::StepResult::Row;
    // Resetting frees the cached statement for the next caller of the same SQL.
    statement->Reset();
    return exists;
}

Status Database::TableColumns(const std::string& table, const std::vector<TableColumn>** columns)
{
    // The schema's version moves with every change of the schema, made here or
    // by another connection.
    Status status;
    Statement* version = Cached("PRAGMA schema_version", &status);
    if (!version)
        return status;
    if (version->Step() != Statement::StepResult::Row)
        return version->LastError();
    const SqlValue value = version->Column(0);
    version->Reset();
    const auto* number = std::get_if<std::int64_t>(&value);
    // A missing or changed version drops every cached list. When no number was read, -1 is stored,
    // so the next call clears the lists again.
    if (!number || *number != m_schemaVersion)
        m_tableColumns.clear();
    m_schemaVersion = number ? *number : -1;

    auto found = m_tableColumns.find(table);
    if (found == m_tableColumns.end()) {
        if (!TableExists(table))
            return Status::Error("no table " + table);
        Statement* info = Cached("SELECT name, type, pk FROM pragma_table_info(?1)", &status);
        if (!info)
            return status;
        if (!(status = info->Bind({SqlValue(table)})))
            return status;
        std::vector<TableColumn> read;
        Statement::StepResult result;
        while ((result = info->Step()) == Statement::StepResult::Row) {
            // pk is the column's position within the primary key and 0 outside it. A column
            // declared without a type reads as NULL and is kept as empty text.
            read.push_back(TableColumn{std::get<std::string>(info->Column(0)),
                                       IsNull(info->Column(1)) ? "" : std::get<std::string>(info->Column(1)),
                                       std::get<std::int64_t>(info->Column(2)) != 0});
        }
        info->Reset();
        if (result == Statement::StepResult::Error)
            return info->LastError();
        found = m_tableColumns.emplace(table, std::move(read)).first;
    }
    *columns = &found->second;
    return Status::Ok();
}

std::int64_t Database::LastInsertRowId() const
{
    // Returns 0 when no connection is open.
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

Transaction::Transaction(Database& db) : m_db(db)
{
    // The counter is shared by all connections, so nested transactions get distinct savepoint
    // names such as sp1 and sp2.
    static std::atomic<unsigned> counter{0};
    m_name = "sp" + std::to_string(++counter);
    m_begun = m_db.Execute("SAVEPOINT " + m_name);
    m_open = m_begun.ok();
}

Transaction::~Transaction()
{
    Rollback();
}

Status Transaction::Commit()
{
    if (!m_open)
        return m_begun.ok() ? Status::Error("transaction already ended") : m_begun;
    Status status = m_db.Execute("RELEASE " + m_name);
    // On failure the savepoint stays open, so the destructor still rolls it back.
    if (status)
        m_open = false;
    return status;
}

void Transaction::Rollback()
{
    if (!m_open)
        return;
    // Cleared before the SQL runs, so a failure here is only logged and the destructor does not
    // try again.
    m_open = false;
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE then removes it.
    Status status = m_db.Execute("ROLLBACK TO " + m_name + "; RELEASE " + m_name);
    if (!status)
        LOG_WARNING("roll back " << m_name << ": " << status.text());
}

}  // namespace platform
