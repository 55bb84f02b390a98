/*
 * Wraps one sqlite3_stmt and turns SQLite results into Status and SqlValue. The order of calls is
 * Prepare, then Bind, then Step until Done or Error, reading columns only after Row; Run replaces
 * the Step loop for statements that return no rows. Step keeps its error in m_lastError, which Run
 * returns. A move hands over the handle and leaves the source empty, so exactly one object
 * finalizes it.
 */
#include "platform/records/Statement.h"

#include <sqlite3.h>

#include <utility>

namespace platform {

bool IsNull(const SqlValue& value)
{
    return std::holds_alternative<std::monostate>(value);
}

Statement::~Statement()
{
    // sqlite3_finalize on a null handle does nothing, so empty and moved-from statements are
    // destroyed without effect.
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is finalized before the other one is taken over; without this it
        // would leak.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Status Statement::Prepare(sqlite3* db, const std::string& sql)
{
    // Preparing again drops the earlier statement first, and any failure below leaves the object
    // unprepared.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_db = db;
    if (db == nullptr)
        return Status::Error("database not open");
    // The null tail pointer means only the first statement in the text is compiled; anything after
    // it is ignored.
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return Status::Error(std::string(sqlite3_errmsg(db)) + " in \"" + sql + "\"");
    }
    return Status::Ok();
}

Status Statement::Bind(const std::vector<SqlValue>& values)
{
    if (m_stmt == nullptr)
        return Status::Error("statement not prepared");
    // A statement that has stepped must be reset before it can be rebound. Clearing bindings makes
    // parameters beyond values.size() NULL rather than stale: binding two values to a statement
    // that uses ?3 leaves ?3 NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    for (size_t i = 0; i < values.size(); ++i) {
        // Positions start at 1, so values[0] goes to ?1.
        Status status = Bind(static_cast<int>(i) + 1, values[i]);
        if (!status)
            return status;
    }
    return Status::Ok();
}

Status Statement::Bind(int index, const SqlValue& value)
{
    if (m_stmt == nullptr)
        return Status::Error("statement not prepared");
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        rc = sqlite3_bind_null(m_stmt, index);
    else if (const auto* i = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    else if (const auto* d = std::get_if<double>(&value))
        rc = sqlite3_bind_double(m_stmt, index, *d);
    else {
        const std::string& text = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away once
        // Bind returns.
        rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        return Status::Error(std::string("bind parameter ") + std::to_string(index) + ": " +
                             sqlite3_errstr(rc));
    return Status::Ok();
}

Statement::StepResult Statement::Step()
{
    if (m_stmt == nullptr) {
        m_lastError = Status::Error("statement not prepared");
        return StepResult::Error;
    }
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return StepResult::Row;
    if (rc == SQLITE_DONE)
        return StepResult::Done;
    m_lastError = Status::Error(sqlite3_errmsg(m_db));
    // Resetting after a failure lets the statement be bound and stepped again; Run relies on this
    // and does not reset on Error.
    sqlite3_reset(m_stmt);
    return StepResult::Error;
}

Status Statement::Run()
{
    StepResult result;
    // Result rows are stepped past and discarded.
    while ((result = Step()) == StepResult::Row) {
    }
    if (result == StepResult::Error)
        return m_lastError;
    sqlite3_reset(m_stmt);
    return Status::Ok();
}

int Statement::ColumnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

SqlValue Statement::Column(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_NULL:
        return std::monostate{};
    default: {
        // A BLOB also lands here and is returned as a std::string of its bytes. A zero-length
        // value may give a null pointer, which is read as "".
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        int size = sqlite3_column_bytes(m_stmt, index);
        return std::string(text ? text : "", static_cast<size_t>(size));
    }
    }
}

std::optional<std::string_view> Statement::ColumnTextView(int index) const
{
    // One look-up of the column, then its value read as it stands.
    sqlite3_value* value = sqlite3_column_value(m_stmt, index);
    const int type = sqlite3_value_type(value);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB)
        return std::nullopt;
    // As Column reads them: the bytes of either kind through the text reader.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    // The view points into SQLite's buffer for the current row, not into a copy.
    return std::string_view(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
}

std::int64_t Statement::ColumnInt64(int index) const
{
    // A NULL reads as 0, and text is converted the way SQLite converts it.
    return sqlite3_column_int64(m_stmt, index);
}

void Statement::Reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

}  // namespace platform
