#pragma once
// A connection to one SQLite database file; owns the sqlite3 handle and a cache of
// prepared statements. Non-copyable; used only on the thread that opened it.
// Open never creates a file and Create never touches an existing one, so a file
// that cannot be read is reported instead of being replaced. Failures are Status.

#include "platform/core/Status.h"
#include "platform/records/Statement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing database file for reading and writing. Fails when the file
    // is missing or is not a database this engine can read.
    Status Open(const std::string& path);
    // Makes a new, empty database file. Fails when anything exists at path.
    Status Create(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& Path() const { return m_path; }

    // Runs SQL text without parameters (schema statements, pragmas).
    Status Execute(const std::string& sql);
    // Runs one statement with bound values.
    Status Execute(const std::string& sql, const std::vector<SqlValue>& values);

    // A prepared statement kept for the life of the connection, reset and with
    // cleared bindings. Null (with *error set) when the SQL cannot be prepared.
    // The caller must finish with it before asking for the same SQL again.
    Statement* Cached(const std::string& sql, Status* error);

    bool TableExists(const std::string& table);

    // A column of a table as the schema declares it.
    struct TableColumn {
        std::string name;
        std::string type;  // as declared ("VARCHAR(40)"), empty when none
        bool key = false;  // part of the primary key
    };
    // The columns of table, in order; an error "no table NAME" when there is no
    // such table. Kept per connection and read again once the schema has changed
    // (by any connection), so opening a record set does not query them each time.
    // *columns stays valid until the next call or Close.
    Status TableColumns(const std::string& table, const std::vector<TableColumn>** columns);
    // The rowid given to the last inserted row of this connection.
    std::int64_t LastInsertRowId() const;

    sqlite3* Handle() const { return m_db; }

private:
    Status OpenHandle(const std::string& path, int flags);

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::map<std::string, std::unique_ptr<Statement>> m_cache;
    std::map<std::string, std::vector<TableColumn>> m_tableColumns;  // of m_schemaVersion
    std::int64_t m_schemaVersion = -1;
};

// A scoped transaction: rolls back in its destructor unless Commit() succeeded.
// Nests (each level is a savepoint).
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Status& Begun() const { return m_begun; }
    Status Commit();
    void Rollback();

private:
    Database& m_db;
    std::string m_name;
    Status m_begun;
    bool m_open = false;
};

}  // namespace platform
