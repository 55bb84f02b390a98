/*
 * Looks up columns and indexes of a TableDef and builds the CREATE statements for its table and
 * indexes. Column names match without regard to ASCII case, but index names must match exactly.
 * Text columns get a CHECK of length between 1 and the column size, and Memo columns a CHECK of
 * length at least 1, so an empty string cannot be stored in either.
 */
#include "platform/records/TableDef.h"

#include <cctype>

namespace platform {

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // The comparison goes byte by byte, so only single-byte letters fold and multibyte UTF-8
    // characters must match exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const ColumnDef* TableDef::FindColumn(const std::string& column) const
{
    for (const ColumnDef& def : columns) {
        if (EqualNoCase(def.name, column))
            return &def;
    }
    return nullptr;
}

const IndexDef* TableDef::FindIndex(const std::string& index) const
{
    for (const IndexDef& def : indexes) {
        // This comparison is case-sensitive, unlike FindColumn.
        if (def.name == index)
            return &def;
    }
    return nullptr;
}

std::string QuoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        // An embedded quote is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string SqliteIndexName(const std::string& table, const std::string& index)
{
    // Index names in SQLite are per database, so the table name is prefixed: index key on table
    // exam becomes exam.key.
    return table + "." + index;
}

std::string CreateTableSql(const TableDef& table)
{
    std::string sql = "CREATE TABLE " + QuoteIdentifier(table.name) + " (";
    bool first = true;
    for (const ColumnDef& column : table.columns) {
        if (!first)
            sql += ", ";
        first = false;
        std::string name = QuoteIdentifier(column.name);
        sql += name;
        switch (column.type) {
        case ColumnType::Text:
            // For size 20 this gives VARCHAR(20) CHECK (length("x") BETWEEN 1 AND 20). length
            // counts characters of text, and a NULL passes the CHECK.
            sql += " VARCHAR(" + std::to_string(column.size) + ") CHECK (length(" + name +
                   ") BETWEEN 1 AND " + std::to_string(column.size) + ")";
            break;
        case ColumnType::Memo:
            sql += " TEXT CHECK (length(" + name + ") >= 1)";
            break;
        case ColumnType::Long:
            // INTEGER PRIMARY KEY makes the column the rowid, and AUTOINCREMENT keeps deleted
            // rowids from being reused.
            sql += column.autoIncrement ? " INTEGER PRIMARY KEY AUTOINCREMENT" : " INTEGER";
            break;
        case ColumnType::Date:
            sql += " DATETIME";
            break;
        }
    }
    return sql + ")";
}

std::vector<std::string> CreateIndexSql(const TableDef& table)
{
    std::vector<std::string> statements;
    for (const IndexDef& index : table.indexes) {
        std::string sql = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                          QuoteIdentifier(SqliteIndexName(table.name, index.name)) + " ON " +
                          QuoteIdentifier(table.name) + " (";
        for (size_t i = 0; i < index.fields.size(); ++i)
            sql += (i ? ", " : "") + QuoteIdentifier(index.fields[i]) + " ASC";
        statements.push_back(sql + ")");
    }
    return statements;
}

}  // namespace platform
