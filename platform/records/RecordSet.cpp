/*
 * Implements the record set behind every table binding. FieldExchange runs the derived class's
 * DoFieldExchange in one of four modes: Describe lists the bound columns, Clear empties the
 * members, Load fills them from a row, and Store collects them for a write. Open resolves those
 * columns against the schema and then works in one of two ways. A Dynaset reads every row into
 * memory and moves by position. A Table set reads one row per query in index order and steps from
 * the remembered rowid and key. AddNew or Edit, followed by Update, writes the members back by
 * rowid; Delete marks the row as deleted but keeps its place.
 */
#include "platform/records/RecordSet.h"

#include "platform/core/Log.h"
#include "platform/records/TableDef.h"
#include "platform/records/ValueText.h"

#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// Characters in valid UTF-8 text, or -1 when the bytes are not valid UTF-8.
long Utf8Length(const std::string& text)
{
    long count = 0;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        std::uint32_t point = 0;
        // Example: "é" is the bytes C3 A9. The lead byte gives extra 1 and point 0x03, and the
        // next byte makes point (0x03 << 6) | 0x29 = 0xE9, which counts as one character.
        if (c < 0x80) {
            point = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return -1;
        }
        // A lead byte whose continuation bytes would run past the end of the text is rejected.
        if (extra && i + extra >= text.size())
            return -1;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            point = (point << 6) | (next & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum for two bytes),
        // values above the Unicode range, and surrogate halves.
        if (point < minimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return -1;
        i += extra + 1;
        ++count;
    }
    return count;
}

std::string Trim(const std::string& text)
{
    // Strips spaces, tabs and square brackets at both ends, so " [Orders] " becomes "Orders". Text
    // made only of those characters becomes empty.
    size_t begin = text.find_first_not_of(" \t[");
    size_t end = text.find_last_not_of(" \t]");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, end - begin + 1);
}

// The n of a declared type "VARCHAR(n)", else 0.
int DeclaredSize(const std::string& type)
{
    size_t open = type.find('(');
    if (open == std::string::npos)
        return 0;
    // atoi stops at the closing parenthesis, so "VARCHAR(40)" gives 40.
    return std::atoi(type.c_str() + open + 1);
}

}  // namespace

// ---- FieldExchange ----------------------------------------------------------

void FieldExchange::Visit(const char* column, Kind kind)
{
    if (m_mode == Mode::Describe) {
        // Names and kinds are recorded in call order, and that order becomes the order of
        // m_columns and of the select list.
        m_columns.emplace_back(column);
        m_kinds.push_back(kind);
    }
}

void FieldExchange::Text(const char* column, std::string& member)
{
    Visit(column, Kind::Text);
    switch (m_mode) {
    case Mode::Describe:
        break;
    case Mode::Clear:
        member.clear();
        break;
    case Mode::Load: {
        // Each Load call takes the next value of the row, so DoFieldExchange must visit the same
        // columns in the same order it used during Describe.
        const SqlValue& value = (*m_row)[m_next++];
        if (const auto* text = std::get_if<std::string>(&value))
            member = *text;  // keeps the member's storage
        else
            member = ValueText(value);
        break;
    }
    case Mode::Store:
        // An empty string is written as NULL, so empty text and NULL both read back as an empty
        // member.
        m_values->push_back(member.empty() ? SqlValue() : SqlValue(member));
        break;
    }
}

void FieldExchange::Long(const char* column, std::optional<std::int32_t>& member)
{
    Visit(column, Kind::Long);
    switch (m_mode) {
    case Mode::Describe:
        break;
    case Mode::Clear:
        member.reset();
        break;
    case Mode::Load: {
        const SqlValue& value = (*m_row)[m_next++];
        member.reset();
        // Values outside the 32-bit range, such as 3000000000, leave the member empty and record
        // the column as bad.
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            if (*number >= std::numeric_limits<std::int32_t>::min() &&
                *number <= std::numeric_limits<std::int32_t>::max())
                member = static_cast<std::int32_t>(*number);
            else
                m_badValues.emplace_back(column);
        } else if (!IsNull(value)) {
            m_badValues.emplace_back(column);
        }
        break;
    }
    case Mode::Store:
        if (member)
            m_values->emplace_back(std::int64_t{*member});
        else
            m_values->emplace_back();
        break;
    }
}

void FieldExchange::Date(const char* column, std::optional<DateTime>& member)
{
    Visit(column, Kind::Date);
    switch (m_mode) {
    case Mode::Describe:
        break;
    case Mode::Clear:
        member.reset();
        break;
    case Mode::Load: {
        const SqlValue& value = (*m_row)[m_next++];
        member.reset();
        if (const auto* text = std::get_if<std::string>(&value)) {
            // Text that FromText rejects leaves the member empty and records the column as bad.
            member = DateTime::FromText(*text);
            if (!member)
                m_badValues.emplace_back(column);
        } else if (!IsNull(value)) {
            m_badValues.emplace_back(column);
        }
        break;
    }
    case Mode::Store:
        m_values->push_back(member ? SqlValue(member->ToText()) : SqlValue());
        break;
    }
}

// ---- RecordSet ----------------------------------------------------------------

RecordSet::RecordSet(Database& db) : m_database(db) {}

RecordSet::~RecordSet() = default;

Status RecordSet::Fail(const std::string& what, const Status& status)
{
    // Before the source has been resolved, the error names the default SQL; afterwards it names
    // the first table.
    std::string source = m_tables.empty() ? GetDefaultSQL() : m_tables.front();
    return status.WithContext(source + ": " + what);
}

Status RecordSet::ResolveSource()
{
    m_tables.clear();
    m_columns.clear();
    std::string source = GetDefaultSQL();
    size_t start = 0;
    while (start <= source.size()) {
        size_t comma = source.find(',', start);
        // Splits the source at commas, so "[a],[b]" gives the tables a and b. Empty pieces are
        // skipped.
        std::string name = Trim(source.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start));
        if (!name.empty())
            m_tables.push_back(name);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (m_tables.empty())
        return Status::Error("record set has no source");

    // Each table's columns, with the table they belong to (copied: the next
    // table's may replace what the connection keeps).
    std::vector<std::pair<std::string, Database::TableColumn>> available;
    for (const std::string& table : m_tables) {
        const std::vector<Database::TableColumn>* columns = nullptr;
        if (Status status = m_database.TableColumns(table, &columns); !status)
            return status;
        for (const Database::TableColumn& column : *columns)
            available.emplace_back(table, column);
    }

    FieldExchange fx(FieldExchange::Mode::Describe, nullptr);
    DoFieldExchange(fx);
    m_kinds = fx.m_kinds;
    // Each bound column is matched without regard to case. When several tables share a name, the
    // first table listed wins.
    for (const std::string& wanted : fx.m_columns) {
        const std::pair<std::string, Database::TableColumn>* match = nullptr;
        for (const auto& candidate : available) {
            if (EqualNoCase(candidate.second.name, wanted)) {
                match = &candidate;
                break;
            }
        }
        if (!match)
            return Status::Error("no column " + wanted);
        const auto& [table, column] = *match;
        // Only a type that begins with uppercase "VARCHAR" gets a size. A size of 0 leaves the
        // text length unchecked.
        bool isVarchar = column.type.rfind("VARCHAR", 0) == 0;
        m_columns.push_back(Column{column.name, table, isVarchar ? DeclaredSize(column.type) : 0, column.key});
    }
    return Status::Ok();
}

Status RecordSet::Open()
{
    return Open(GetDefaultType(), {}, {});
}

Status RecordSet::Open(RecordSetType type)
{
    return Open(type, {}, {});
}

Status RecordSet::Open(RecordSetType type, const std::string& clause,
                       const std::vector<SqlValue>& params)
{
    // Closing first discards any earlier rows, index and position, so reopening starts clean.
    Close();
    if (!m_database.IsOpen())
        return Status::Error(GetDefaultSQL() + ": database not open");
    Status status = ResolveSource();
    if (!status)
        return Fail("open", status);
    m_type = type;
    // A table set reads no rows up front. MoveFirst runs the first positioned query, and a failure
    // there leaves the set closed.
    if (type == RecordSetType::Table) {
        if (m_tables.size() != 1)
            return Fail("open", Status::Error("a table record set needs one table"));
        if (!clause.empty())
            return Fail("open", Status::Error("a table record set takes no SQL"));
        m_open = true;
        status = MoveFirst();
        if (!status) {
            Close();
            return status;
        }
        return Status::Ok();
    }

    // Only a single-table dynaset selects rowid, which is what later writes address. After Close,
    // m_keyColumns is empty, so each row is rowid followed by the bound columns.
    m_updatable = m_tables.size() == 1;
    std::string sql = "SELECT " + SelectList() + " FROM ";
    for (size_t i = 0; i < m_tables.size(); ++i)
        sql += (i ? ", " : "") + QuoteIdentifier(m_tables[i]);
    if (!clause.empty())
        sql += " " + clause;
    Statement query;
    if (!(status = query.Prepare(m_database.Handle(), sql)) || !(status = query.Bind(params)))
        return Fail("open", status);
    Statement::StepResult result;
    size_t first = m_updatable ? 1 : 0;
    while ((result = query.Step()) == Statement::StepResult::Row) {
        Row row;
        // With several tables there is no rowid column, and the values start at column 0.
        if (m_updatable)
            row.rowid = std::get<std::int64_t>(query.Column(0));
        row.values.reserve(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i)
            row.values.push_back(query.Column(static_cast<int>(first + i)));
        m_rows.push_back(std::move(row));
    }
    if (result == Statement::StepResult::Error)
        return Fail("open", query.LastError());
    m_open = true;
    // MoveFirst steps forward from -1 and skips rows that are marked deleted.
    m_pos = -1;
    return MoveFirst();
}

void RecordSet::Close()
{
    m_open = false;
    // Clearing the index means a reopened table set walks the table in rowid order.
    m_index.clear();
    m_keyColumns.clear();
    m_rows.clear();
    m_pos = -1;
    m_positioned = false;
    m_currentDeleted = false;
    m_eof = m_bof = true;
    m_noMatch = false;
    m_editMode = EditMode::None;
}

std::string RecordSet::SelectList() const
{
    // Example for a single table with key column Name and bound columns a and b: rowid, "Name",
    // "a", "b". With several tables, each bound column is prefixed by its quoted table and no
    // rowid is selected.
    bool qualify = m_tables.size() > 1;
    std::string list;
    if (!qualify)
        list = "rowid";
    for (const std::string& key : m_keyColumns)
        list += ", " + QuoteIdentifier(key);
    for (const Column& column : m_columns) {
        if (!list.empty())
            list += ", ";
        if (qualify)
            list += QuoteIdentifier(column.table) + ".";
        list += QuoteIdentifier(column.name);
    }
    return list;
}

Status RecordSet::SetCurrentIndex(const std::string& index)
{
    if (!m_open || m_type != RecordSetType::Table)
        return Fail("set index", Status::Error("not an open table record set"));
    std::vector<std::string> keys;
    bool unique = false;
    if (!index.empty()) {
        Status status;
        // Lists the index's columns in key order together with the index's unique flag.
        Statement* info = m_database.Cached(
            "SELECT ii.name, il.\"unique\" FROM pragma_index_list(?1) AS il, "
            "pragma_index_info(il.name) AS ii WHERE il.name = ?2 ORDER BY ii.seqno",
            &status);
        if (!info)
            return Fail("set index", status);
        if (!(status = info->Bind({SqlValue(m_tables.front()),
                                   SqlValue(SqliteIndexName(m_tables.front(), index))})))
            return Fail("set index", status);
        Statement::StepResult result;
        while ((result = info->Step()) == Statement::StepResult::Row) {
            keys.push_back(std::get<std::string>(info->Column(0)));
            unique = std::get<std::int64_t>(info->Column(1)) != 0;
        }
        info->Reset();
        if (result == Statement::StepResult::Error)
            return Fail("set index", info->LastError());
        // An empty index name selects rowid order. A named index that has no columns is an error.
        if (keys.empty())
            return Fail("set index", Status::Error("no index " + index));
    }
    m_index = index;
    m_keyColumns = keys;
    m_uniqueIndex = unique;
    // Like the engine this pattern comes from, changing the index moves to the first row.
    return MoveFirst();
}

Status RecordSet::LoadCurrent(const std::vector<SqlValue>& values)
{
    FieldExchange fx(values);
    DoFieldExchange(fx);
    // A value of the wrong type is logged and left as an empty member; the row still loads.
    for (const std::string& column : fx.m_badValues)
        LOG_WARNING(m_tables.front() << ": value of column " << column << " is not of its type");
    return Status::Ok();
}

void RecordSet::ClearMembers()
{
    FieldExchange fx(FieldExchange::Mode::Clear, nullptr);
    DoFieldExchange(fx);
}

Status RecordSet::StoreMembers(std::vector<SqlValue>* values)
{
    values->clear();
    FieldExchange fx(FieldExchange::Mode::Store, values);
    DoFieldExchange(fx);
    return ValidateForWrite(*values);
}

Status RecordSet::ValidateForWrite(const std::vector<SqlValue>& values)
{
    for (size_t i = 0; i < m_columns.size() && i < values.size(); ++i) {
        const auto* text = std::get_if<std::string>(&values[i]);
        if (!text)
            continue;
        // Length is counted in characters, not bytes: "héllo" is 6 bytes but 5 characters and fits
        // VARCHAR(5).
        long length = Utf8Length(*text);
        if (length < 0)
            return Status::Error("column " + m_columns[i].name + ": text is not valid UTF-8");
        if (m_columns[i].size > 0 && length > m_columns[i].size)
            return Status::Error("column " + m_columns[i].name + ": text of " +
                                 std::to_string(length) + " characters exceeds its size of " +
                                 std::to_string(m_columns[i].size));
    }
    return Status::Ok();
}

Status RecordSet::QueryOne(const std::string& where, const std::vector<SqlValue>& params,
                           bool descending, bool* found)
{
    // The first row, in index order, that meets where; parameters are anonymous "?"
    // bound in the order they appear.
    const std::string& table = m_tables.front();
    std::string direction = descending ? " DESC" : " ASC";
    auto select = [&](const std::string& where) {
        // Every row read here holds rowid, then the key columns, then the bound columns, which is
        // the layout the offsets below rely on.
        std::string sql = "SELECT " + SelectList() + " FROM " + QuoteIdentifier(table);
        if (!m_index.empty())
            sql += " INDEXED BY " + QuoteIdentifier(SqliteIndexName(table, m_index));
        if (!where.empty())
            sql += " WHERE " + where;
        sql += " ORDER BY ";
        for (const std::string& key : m_keyColumns)
            sql += QuoteIdentifier(key) + direction + ", ";
        // Ordering by the key columns and then rowid gives one total order. descending reverses
        // every term, so LIMIT 1 returns the nearest row in either direction.
        return sql + "rowid" + direction + " LIMIT 1";
    };
    std::string sql = select(where);
    const int offset = 0;

    Status status;
    // Each distinct where text is a separate cached statement, kept for the life of the
    // connection.
    Statement* query = m_database.Cached(sql, &status);
    if (!query || !(status = query->Bind(params)))
        return status;
    Statement::StepResult result = query->Step();
    if (result == Statement::StepResult::Error)
        return query->LastError();
    *found = result == Statement::StepResult::Row;
    if (*found) {
        m_rowid = std::get<std::int64_t>(query->Column(offset));
        m_key.clear();
        for (size_t i = 0; i < m_keyColumns.size(); ++i)
            m_key.push_back(query->Column(static_cast<int>(offset + 1 + i)));
        std::vector<SqlValue> values;
        size_t first = offset + 1 + m_keyColumns.size();
        for (size_t i = 0; i < m_columns.size(); ++i)
            values.push_back(query->Column(static_cast<int>(first + i)));
        // Resetting after the columns are read frees the cached statement, which ReloadCurrent may
        // ask for again.
        query->Reset();
        m_positioned = true;
        m_currentDeleted = false;
        m_bof = m_eof = false;
        return LoadCurrent(values);
    }
    // When nothing matches, the position is left unchanged and the caller sets the end flags.
    query->Reset();
    return Status::Ok();
}

Status RecordSet::Seek(const std::string& comparison, const std::vector<std::string>& keys)
{
    if (!m_open || m_type != RecordSetType::Table)
        return Fail("seek", Status::Error("not an open table record set"));
    if (comparison != "=")
        return Fail("seek", Status::Error("comparison \"" + comparison + "\" not supported"));
    if (m_index.empty())
        return Fail("seek", Status::Error("no current index"));
    // Fewer keys than index columns match a leading part of the index. For example, with index
    // (Last, First), the keys {"Smith"} find the first Smith in index order.
    if (keys.empty() || keys.size() > m_keyColumns.size())
        return Fail("seek", Status::Error("wrong number of key values"));
    m_editMode = EditMode::None;
    std::string where;
    std::vector<SqlValue> params;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i)
            where += " AND ";
        where += QuoteIdentifier(m_keyColumns[i]) + " IS ?";
        params.push_back(keys[i].empty() ? SqlValue() : SqlValue(keys[i]));
    }
    bool found = false;
    Status status = QueryOne(where, params, false, &found);
    if (!status)
        return Fail("seek", status);
    // On a miss the set is left past the end and unpositioned, so the next MoveNext restarts from
    // the first row.
    m_noMatch = !found;
    if (!found) {
        m_positioned = false;
        m_eof = true;
        m_bof = false;
    }
    return Status::Ok();
}

Status RecordSet::StepTable(bool forward)
{
    // Next (or previous) row in (key fields, rowid) order after the remembered
    // position: the same key with a later rowid, else a later value of the last key
    // field under the same leading fields, and so on up to the first field. A row
    // deleted meanwhile still marks its place. NULL sorts before any value.
    const size_t n = m_keyColumns.size();
    std::vector<Alternative> alternatives;
    // In a unique index no other row has the same complete key unless it holds NULL.
    bool keyIsUnique = m_uniqueIndex && n > 0;
    for (const SqlValue& value : m_key)
        keyIsUnique = keyIsUnique && !IsNull(value);
    // Levels run from the deepest down to the first field, so the nearest neighbour is tried
    // first. Example, forward with non-unique key A=5 and rowid 12: "A IS ? AND rowid > ?" with
    // (5, 12), then "A > ?" with (5).
    for (size_t level = keyIsUnique ? n : n + 1; level-- > 0;) {
        std::string prefix;
        std::vector<SqlValue> params;
        for (size_t i = 0; i < level && i < n; ++i) {
            params.push_back(m_key[i]);
            prefix += QuoteIdentifier(m_keyColumns[i]) + " IS ? AND ";
        }
        auto with = [&](const std::string& tail, const SqlValue* value) {
            std::vector<SqlValue> own = params;
            if (value)
                own.push_back(*value);
            alternatives.emplace_back(prefix + tail, own);
        };
        if (level == n) {
            SqlValue rowid(m_rowid);
            with(std::string("rowid ") + (forward ? "> ?" : "< ?"), &rowid);
        } else {
            std::string key = QuoteIdentifier(m_keyColumns[level]);
            bool null = IsNull(m_key[level]);
            if (forward) {
                // NULL sorts first, so after a NULL any non-NULL value at this level is later.
                if (null)
                    with(key + " IS NOT NULL", nullptr);
                else
                    with(key + " > ?", &m_key[level]);
            } else if (!null) {
                with(key + " < ?", &m_key[level]);
                // Going back from a value, smaller values come first because of the descending
                // order, and then NULLs, which sort below every value.
                with(key + " IS NULL", nullptr);
            }
        }
    }
    // One query per alternative, in order: each is a single probe of the index.
    // (Joined into one compound statement the planner no longer probes but scans.)
    for (const Alternative& alternative : alternatives) {
        bool found = false;
        Status status = QueryOne(alternative.first, alternative.second, !forward, &found);
        if (!status || found)
            return status;
    }
    // No alternative found a row, so the set has run off the end in the direction of travel.
    m_positioned = false;
    if (forward) {
        m_eof = true;
        m_bof = false;
    } else {
        m_bof = true;
        m_eof = false;
    }
    return Status::Ok();
}

Status RecordSet::StepDynaset(bool forward)
{
    std::int64_t size = static_cast<std::int64_t>(m_rows.size());
    std::int64_t pos = m_pos;
    do {
        pos += forward ? 1 : -1;
    } while (pos >= 0 && pos < size && m_rows[static_cast<size_t>(pos)].deleted);
    // The position is clamped to the range -1 to size. Example: with 3 rows, moving forward from 2
    // lands on 3 and sets end of file.
    m_pos = pos < 0 ? -1 : (pos > size ? size : pos);
    m_bof = m_pos < 0;
    m_eof = m_pos >= size;
    if (!m_bof && !m_eof)
        return LoadCurrent(m_rows[static_cast<size_t>(m_pos)].values);
    return Status::Ok();
}

Status RecordSet::MoveToEnd(bool last)
{
    if (!m_open)
        return Status::Error(GetDefaultSQL() + ": move: not open");
    m_editMode = EditMode::None;
    if (m_type == RecordSetType::Dynaset) {
        // Starts just outside the rows and steps inward, so deleted rows at the edge are skipped.
        m_pos = last ? static_cast<std::int64_t>(m_rows.size()) : -1;
        Status status = StepDynaset(!last);
        if (m_eof || m_bof)
            m_bof = m_eof = true;  // empty
        return status;
    }
    bool found = false;
    // With no condition, this query returns the first row in index order, or the last when
    // descending.
    Status status = QueryOne({}, {}, last, &found);
    if (!status)
        return Fail(last ? "move last" : "move first", status);
    if (!found) {
        m_positioned = false;
        m_bof = m_eof = true;
    }
    return Status::Ok();
}

Status RecordSet::MoveOne(bool forward)
{
    const char* what = forward ? "move next" : "move previous";
    if (!m_open)
        return Status::Error(GetDefaultSQL() + ": move: not open");
    if (forward ? m_eof : m_bof)
        return Fail(what, Status::Error(forward ? "already at the end" : "already at the beginning"));
    m_editMode = EditMode::None;
    if (m_type == RecordSetType::Dynaset)
        return StepDynaset(forward);
    if (!m_positioned)
        return MoveToEnd(!forward);  // from the end of a table set: the first or the last row
    Status status = StepTable(forward);
    return status ? status : Fail(what, status);
}

bool RecordSet::HasCurrentRow() const
{
    if (!m_open || m_eof || m_bof)
        return false;
    if (m_type == RecordSetType::Dynaset)
        return m_pos >= 0 && m_pos < static_cast<std::int64_t>(m_rows.size()) &&
               !m_rows[static_cast<size_t>(m_pos)].deleted;
    return m_positioned && !m_currentDeleted;
}

Status RecordSet::CheckWritable(const std::string& what, bool needsRow)
{
    if (!m_open)
        return Status::Error(GetDefaultSQL() + ": " + what + ": not open");
    // A table set always has exactly one table and passes this check; a dynaset passes only when
    // it selected rowid.
    if (m_type == RecordSetType::Dynaset && !m_updatable)
        return Fail(what, Status::Error("record set over several tables is read-only"));
    if (needsRow && !HasCurrentRow())
        return Fail(what, Status::Error("no current record"));
    return Status::Ok();
}

Status RecordSet::AddNew()
{
    if (Status status = CheckWritable("add", false); !status)
        return status;
    m_editMode = EditMode::AddNew;
    // The members are emptied, but the position is not moved until Update.
    ClearMembers();
    return Status::Ok();
}

Status RecordSet::Edit()
{
    if (Status status = CheckWritable("edit", true); !status)
        return status;
    m_editMode = EditMode::Edit;
    return Status::Ok();
}

void RecordSet::CancelUpdate()
{
    if (m_editMode == EditMode::None)
        return;
    m_editMode = EditMode::None;
    if (HasCurrentRow())
        ReloadCurrent().ok();
}

Status RecordSet::ReloadCurrent()
{
    const std::string& table = m_tables.front();
    // Table sets remember the rowid of the current row, while dynasets take it from the cached
    // row.
    std::int64_t rowid = m_type == RecordSetType::Table
                             ? m_rowid
                             : m_rows[static_cast<size_t>(m_pos)].rowid;
    std::string sql = "SELECT " + SelectList() + " FROM " + QuoteIdentifier(table) +
                      " WHERE rowid = ?1";
    Status status;
    Statement* query = m_database.Cached(sql, &status);
    if (!query || !(status = query->Bind({SqlValue(rowid)})))
        return status;
    Statement::StepResult result = query->Step();
    if (result == Statement::StepResult::Error)
        return query->LastError();
    if (result == Statement::StepResult::Done) {
        query->Reset();
        // The row is no longer found by its rowid.
        return Status::Error("current record has gone");
    }
    std::vector<SqlValue> values;
    size_t first = 1 + m_keyColumns.size();
    for (size_t i = 0; i < m_columns.size(); ++i)
        values.push_back(query->Column(static_cast<int>(first + i)));
    if (m_type == RecordSetType::Table) {
        // The key is refreshed so StepTable continues from the row's stored key, even after an
        // edit changed it.
        m_key.clear();
        for (size_t i = 0; i < m_keyColumns.size(); ++i)
            m_key.push_back(query->Column(static_cast<int>(1 + i)));
    } else {
        m_rows[static_cast<size_t>(m_pos)].values = values;
    }
    query->Reset();
    return LoadCurrent(values);
}

Status RecordSet::Update()
{
    if (!m_open || m_editMode == EditMode::None)
        return Status::Error(GetDefaultSQL() + ": update: no AddNew or Edit");
    std::vector<SqlValue> values;
    Status status = StoreMembers(&values);
    if (!status)
        return Fail("update", status);

    const std::string& table = m_tables.front();
    std::vector<SqlValue> params;
    std::string sql;
    if (m_editMode == EditMode::AddNew) {
        std::string names, marks;
        // Parameters are numbered in push order. Example: columns a, b (read-only) and c give
        // ("a", "c") VALUES (?1, ?2).
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].readOnly)
                continue;
            params.push_back(values[i]);
            names += (names.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i].name);
            marks += (marks.empty() ? "?" : ", ?") + std::to_string(params.size());
        }
        sql = "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
        // With no writable column at all, the row is inserted with every column at its default.
        if (names.empty())
            sql = "INSERT INTO " + QuoteIdentifier(table) + " DEFAULT VALUES";
    } else {
        std::string sets;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].readOnly)
                continue;
            params.push_back(values[i]);
            sets += (sets.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i].name) + " = ?" +
                    std::to_string(params.size());
        }
        std::int64_t rowid = m_type == RecordSetType::Table
                                 ? m_rowid
                                 : m_rows[static_cast<size_t>(m_pos)].rowid;
        // rowid is the last parameter; in the example above it would be ?3.
        params.push_back(rowid);
        sql = "UPDATE " + QuoteIdentifier(table) + " SET " + sets + " WHERE rowid = ?" +
              std::to_string(params.size());
    }
    status = m_database.Execute(sql, params);
    if (!status)
        return Fail("update", status);

    EditMode mode = m_editMode;
    m_editMode = EditMode::None;
    if (mode == EditMode::AddNew && m_type == RecordSetType::Dynaset) {
        Row row;
        row.rowid = m_database.LastInsertRowId();
        m_rows.push_back(std::move(row));
        // The new row is loaded by pointing at it for a moment, and then the earlier position is
        // restored.
        std::int64_t keep = m_pos;
        m_pos = static_cast<std::int64_t>(m_rows.size()) - 1;
        Status reload = ReloadCurrent();
        m_pos = keep;
        if (!reload)
            return Fail("update", reload);
        // A cursor that was past the end before the append (old size = new size - 1) is kept past
        // the end.
        if (m_pos == static_cast<std::int64_t>(m_rows.size()) - 1)
            m_pos = static_cast<std::int64_t>(m_rows.size());  // still after the last row
    }
    // Refills the members from the stored row. After AddNew this is the current row, not the row
    // just added.
    if (HasCurrentRow()) {
        status = ReloadCurrent();
        if (!status)
            return Fail("update", status);
    }
    return Status::Ok();
}

Status RecordSet::Delete()
{
    if (Status status = CheckWritable("delete", true); !status)
        return status;
    m_editMode = EditMode::None;
    std::int64_t rowid =
        m_type == RecordSetType::Table ? m_rowid : m_rows[static_cast<size_t>(m_pos)].rowid;
    Status status = m_database.Execute(
        "DELETE FROM " + QuoteIdentifier(m_tables.front()) + " WHERE rowid = ?1", {SqlValue(rowid)});
    if (!status)
        return Fail("delete", status);
    // The position is kept on the deleted row, so the next move continues from its place;
    // HasCurrentRow reports no row until then.
    if (m_type == RecordSetType::Table)
        m_currentDeleted = true;
    else
        m_rows[static_cast<size_t>(m_pos)].deleted = true;
    return Status::Ok();
}

Status RecordSet::GetRecordCount(std::int64_t* count)
{
    if (!m_open)
        return Status::Error(GetDefaultSQL() + ": count: not open");
    if (m_type == RecordSetType::Dynaset) {
        // Counts only the rows read at Open or added by this set, minus those deleted here.
        std::int64_t rows = 0;
        for (const Row& row : m_rows)
            rows += row.deleted ? 0 : 1;
        *count = rows;
        return Status::Ok();
    }
    Status status;
    // A table set counts the live table, so rows changed by other writers are included.
    Statement* query =
        m_database.Cached("SELECT count(*) FROM " + QuoteIdentifier(m_tables.front()), &status);
    if (!query)
        return Fail("count", status);
    if (query->Step() != Statement::StepResult::Row)
        return Fail("count", query->LastError());
    *count = std::get<std::int64_t>(query->Column(0));
    query->Reset();
    return Status::Ok();
}

}  // namespace platform
