#pragma once
// Record sets over one SQLite database, with the access pattern of a classic
// desktop database engine: a table-type set walks a table in the order of its
// current index (Seek "=", MoveFirst/Last/Next/Prev) and a dynaset walks the rows
// of a query taken when it opens; both add, edit and delete rows of their table.
// A derived class names its source and binds its members to columns in
// DoFieldExchange. Not thread-safe: use on the thread that owns the Database.
// Every operation returns Status; values are always bound, never spliced into SQL.
//
// Stored text follows the column definitions of TableDef.h: an empty text is
// stored as NULL and read back as "", and a text longer than its column's size
// (in characters) or not valid UTF-8 is refused by Update with an error naming
// the column; nothing is cut.

#include "platform/core/Status.h"
#include "platform/records/Database.h"
#include "platform/records/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class RecordSetType { Table, Dynaset };

// Binds a record set's members to the columns it exchanges, in order.
class FieldExchange {
public:
    void Text(const char* column, std::string& member);  // Text and Memo columns
    void Long(const char* column, std::optional<std::int32_t>& member);
    void Date(const char* column, std::optional<DateTime>& member);

private:
    friend class RecordSet;
    enum class Mode { Describe, Load, Store, Clear };
    enum class Kind { Text, Long, Date };
    FieldExchange(Mode mode, std::vector<SqlValue>* values) : m_mode(mode), m_values(values) {}
    // Load: members take the row's values, which are only read.
    explicit FieldExchange(const std::vector<SqlValue>& row) : m_mode(Mode::Load), m_row(&row) {}
    void Visit(const char* column, Kind kind);

    Mode m_mode;
    std::vector<SqlValue>* m_values = nullptr;  // Store
    const std::vector<SqlValue>* m_row = nullptr;  // Load
    size_t m_next = 0;
    std::vector<std::string> m_columns;  // Describe
    std::vector<Kind> m_kinds;           // Describe
    std::vector<std::string> m_badValues;  // Load: columns whose value did not fit the member
};

class RecordSet {
public:
    explicit RecordSet(Database& db);
    virtual ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Opens with the class's default type on its default source. A table set is
    // positioned on its first row in table order; a dynaset on its first row.
    Status Open();
    Status Open(RecordSetType type);
    // Dynaset over the default source narrowed by a clause that follows FROM
    // ("WHERE exam_no = ?1 ORDER BY req_date_time"), with values for its ?N.
    Status Open(RecordSetType type, const std::string& clause, const std::vector<SqlValue>& params);
    void Close();
    bool IsOpen() const { return m_open; }
    RecordSetType GetType() const { return m_type; }

    // Table sets only. An empty name walks the table in insertion order.
    Status SetCurrentIndex(const std::string& index);
    const std::string& GetCurrentIndex() const { return m_index; }

    // Table sets only; comparison "=" only. Positions on the first row, in index
    // order, whose leading index fields equal the keys (an empty key matches an
    // empty field). Afterwards NoMatch() tells whether a row was found; on no
    // match the set is at its end.
    Status Seek(const std::string& comparison, const std::vector<std::string>& keys);
    bool NoMatch() const { return m_noMatch; }

    Status MoveFirst() { return MoveToEnd(false); }
    Status MoveLast() { return MoveToEnd(true); }
    Status MoveNext() { return MoveOne(true); }
    Status MovePrev() { return MoveOne(false); }
    bool IsEOF() const { return m_eof; }
    bool IsBOF() const { return m_bof; }

    // AddNew clears the members for a new row; Edit starts changing the current
    // row; Update writes what was started; CancelUpdate drops it. After adding,
    // the set stays on the row that was current before AddNew.
    Status AddNew();
    Status Edit();
    Status Update();
    void CancelUpdate();
    // Deletes the current row; a move is needed before the next read.
    Status Delete();

    // Rows of a dynaset (deleted ones excluded); rows of the table for a table set.
    Status GetRecordCount(std::int64_t* count);

protected:
    virtual std::string GetDefaultSQL() const = 0;  // "[table]" or "[a],[b]"
    virtual RecordSetType GetDefaultType() const = 0;
    virtual void DoFieldExchange(FieldExchange& fx) = 0;

    Database& m_database;

private:
    struct Column {
        std::string name;    // as the table spells it
        std::string table;   // the table it belongs to
        int size = 0;        // characters for Text(n) columns, else 0
        bool readOnly = false;  // the auto-increment key
    };
    struct Row {
        std::int64_t rowid = 0;
        std::vector<SqlValue> values;
        bool deleted = false;
    };
    enum class EditMode { None, Edit, AddNew };

    Status ResolveSource();
    Status Fail(const std::string& what, const Status& status);
    Status LoadCurrent(const std::vector<SqlValue>& values);
    void ClearMembers();
    Status StoreMembers(std::vector<SqlValue>* values);
    Status ValidateForWrite(const std::vector<SqlValue>& values);
    std::string SelectList() const;
    using Alternative = std::pair<std::string, std::vector<SqlValue>>;  // WHERE text, its values
    Status QueryOne(const std::string& where, const std::vector<SqlValue>& params, bool descending,
                    bool* found);
    Status StepTable(bool forward);
    Status ReloadCurrent();
    Status StepDynaset(bool forward);
    Status MoveToEnd(bool last);    // MoveFirst / MoveLast
    Status MoveOne(bool forward);  // MoveNext / MovePrev
    bool HasCurrentRow() const;
    // Ok when `what` ("add", "edit", "delete") may write: open, updatable and,
    // when needsRow, on a row.
    Status CheckWritable(const std::string& what, bool needsRow);

    bool m_open = false;
    RecordSetType m_type = RecordSetType::Table;
    std::vector<std::string> m_tables;       // tables of the source
    std::vector<Column> m_columns;           // exchanged columns, in exchange order
    std::vector<FieldExchange::Kind> m_kinds;
    std::string m_index;
    std::vector<std::string> m_keyColumns;   // of the current index
    bool m_uniqueIndex = false;
    bool m_eof = true;
    bool m_bof = true;
    bool m_noMatch = false;
    EditMode m_editMode = EditMode::None;

    // Table set position: the current row's rowid and key values.
    bool m_positioned = false;
    bool m_currentDeleted = false;
    std::int64_t m_rowid = 0;
    std::vector<SqlValue> m_key;

    // Dynaset rows and position (-1 before the first, size() after the last).
    std::vector<Row> m_rows;
    std::int64_t m_pos = -1;
    bool m_updatable = false;
};

}  // namespace platform
