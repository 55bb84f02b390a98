#pragma once
// One prepared SQLite statement with positional parameters; owns its sqlite3_stmt.
// Used on the thread that owns its Database. Failures come back as Status with
// SQLite's own message; values never become part of the SQL text.

#include "platform/core/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A stored value: NULL, a 64-bit integer, a double or UTF-8 text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

bool IsNull(const SqlValue& value);

class Statement {
public:
    enum class StepResult { Row, Done, Error };

    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    Status Prepare(sqlite3* db, const std::string& sql);
    bool IsPrepared() const { return m_stmt != nullptr; }

    // Clears earlier bindings and binds the values to ?1, ?2 ... in order.
    Status Bind(const std::vector<SqlValue>& values);
    Status Bind(int index, const SqlValue& value);  // index from 1

    // Row: a result row is ready; Done: the statement finished; Error: see LastError().
    StepResult Step();
    const Status& LastError() const { return m_lastError; }

    // Runs to completion (for statements without result rows).
    Status Run();

    int ColumnCount() const;
    SqlValue Column(int index) const;  // index from 0
    // The text of a text value, or the bytes of a byte value, of the current row
    // without a copy: valid until the next Step or Reset. Empty for NULL and
    // numbers (read those with Column).
    std::optional<std::string_view> ColumnTextView(int index) const;
    std::int64_t ColumnInt64(int index) const;  // a value of another kind as SQLite converts it
    void Reset();

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    Status m_lastError;
};

}  // namespace platform
