#pragma once
// Table definitions: columns with their type and size, and named indexes, written
// as a readable list by each database's owner and turned into SQLite schema here.
// Plain data and pure functions; any thread.
//
// How the definitions map onto SQLite:
//  - Text(n): "VARCHAR(n)" with CHECK (length(col) BETWEEN 1 AND n): at most n
//    characters and no zero-length text (an empty value is stored as NULL).
//  - Memo: "TEXT" with CHECK (length(col) >= 1); Long: "INTEGER";
//    Date: "DATETIME" holding text "YYYY-MM-DD HH:MM:SS".
//  - An auto-increment Long is "INTEGER PRIMARY KEY AUTOINCREMENT": numbers are
//    handed out in insertion order and never reused; it is the only key SQLite
//    makes and no named index stands for it.
//  - Index names are per table; SQLite's are per file, so index "X" of table "t"
//    is stored as "t.X" (SqliteIndexName).

#include <string>
#include <vector>

namespace platform {

enum class ColumnType { Text, Memo, Long, Date };

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    int size = 0;  // characters, Text only
    bool autoIncrement = false;  // Long only
};

struct IndexDef {
    std::string name;
    std::vector<std::string> fields;  // ascending; matched to columns without case
    bool unique = false;
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;

    const ColumnDef* FindColumn(const std::string& column) const;  // without case
    const IndexDef* FindIndex(const std::string& index) const;     // exact name
};

std::string QuoteIdentifier(const std::string& name);
std::string SqliteIndexName(const std::string& table, const std::string& index);

// The CREATE TABLE statement and the CREATE INDEX statements, in definition order.
std::string CreateTableSql(const TableDef& table);
std::vector<std::string> CreateIndexSql(const TableDef& table);

bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace platform
