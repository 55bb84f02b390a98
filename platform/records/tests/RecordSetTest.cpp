/*
 * Exercises RecordSet on the "visit" table built from a TableDef. VisitRecord binds six members to
 * columns by name in DoFieldExchange. The fixture creates the file, table and indexes in SetUp,
 * and Fill adds nine rows through the sqlite3 shell, so reads are checked against another writer.
 * The tests cover seek-and-scan per index, walks in both directions compared with the shell's
 * ORDER BY, writes read back by the shell, deletes, outside writes seen by a positioned set, size
 * and UTF-8 checks, unique refusals, Dynaset queries with bound values, schema changes by another
 * connection, and misuse errors.
 */
#include "platform/records/RecordSet.h"
#include "platform/records/TableDef.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using test_support::RunSqlite;
using test_support::TempFolder;

// A small table with a unique index, a one-field and a two-field index.
TableDef VisitTable()
{
    // Index "code" lists its field as "CODE" while the column is "code", so the schema is built
    // with a field that differs in case; "pair" is the two-field index and "ticket" the unique
    // one.
    return TableDef{"visit",
                    {{"ticket", ColumnType::Text, 10},
                     {"code", ColumnType::Text, 8},
                     {"part", ColumnType::Text, 4},
                     {"note", ColumnType::Memo},
                     {"size", ColumnType::Long},
                     {"seen", ColumnType::Date}},
                    {{"ticket", {"ticket"}, true},
                     {"code", {"CODE"}, false},
                     {"pair", {"code", "part"}, false}}};
}

class VisitRecord : public RecordSet {
public:
    using RecordSet::RecordSet;

    std::string m_ticket, m_code, m_part, m_note;
    // Long and Date members are optional: no value is written as NULL, and a NULL read back leaves
    // them empty, as the a2 row shows.
    std::optional<std::int32_t> m_size;
    std::optional<DateTime> m_seen;

protected:
    // The table is named in brackets; the Table type is the one that supports SetCurrentIndex and
    // Seek.
    std::string GetDefaultSQL() const override { return "[visit]"; }
    RecordSetType GetDefaultType() const override { return RecordSetType::Table; }
    void DoFieldExchange(FieldExchange& fx) override
    {
        fx.Text("ticket", m_ticket);
        // "Code" differs in case from the column "code", and the binding still reaches that
        // column.
        fx.Text("Code", m_code);
        fx.Text("part", m_part);
        fx.Text("note", m_note);
        // The Long binds to a 32-bit optional; the edit test stores 2147483647, the largest value
        // it holds.
        fx.Long("size", m_size);
        fx.Date("seen", m_seen);
    }
};

// Rows written by the sqlite3 shell, so reading is checked against an outside writer.
// Inserted out of order; code is NULL for t7 and t8.
const char* const kRows =
    "INSERT INTO visit (ticket, code, part, size) VALUES"
    " ('t1','CT','B',1), ('t2','MR','A',2), ('t3','CT','A',3), ('t4','CT','B',4),"
    " ('t5','US',NULL,5), ('t6','CT',NULL,6), ('t7',NULL,'A',7), ('t8',NULL,NULL,8),"
    " ('t9','MR','A',9);";

class RecordSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Create makes the file; the generated CREATE TABLE and each CREATE INDEX follow, so
        // Fill's shell inserts meet the full schema and its CHECKs.
        m_path = m_folder.File("visit.mdb");
        ASSERT_TRUE(m_db.Create(m_path).ok());
        TableDef table = VisitTable();
        ASSERT_TRUE(m_db.Execute(CreateTableSql(table)).ok());
        for (const std::string& sql : CreateIndexSql(table))
            ASSERT_TRUE(m_db.Execute(sql).ok()) << sql;
    }
    void Fill()
    {
        // The shell runs as a second connection, so these rows reach the set only through the
        // file.
        auto result = RunSqlite(m_path, kRows);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // Only standard output is returned; tests compare it exactly, one row per line.
    std::string Cli(const std::string& sql) { return RunSqlite(m_path, sql).out; }

    // Tickets met by seek "=" and the scan that stops at the first other key.
    // The scan compares the index's fields: code (and part) for "code" and "pair",
    // ticket for "ticket".
    std::vector<std::string> SeekAndScan(VisitRecord& rs, const std::vector<std::string>& keys)
    {
        std::vector<std::string> tickets;
        // Seek lands on the first row in index order whose fields equal the keys, or sets NoMatch.
        EXPECT_TRUE(rs.Seek("=", keys).ok());
        if (rs.NoMatch())
            return tickets;
        // Compares only as many fields as keys were given, so a one-key seek on "pair" scans every
        // part of that code; a NULL code reads as an empty m_code, which is how the key "" scans
        // t7 and t8.
        auto sameKey = [&] {
            if (rs.GetCurrentIndex() == "ticket")
                return rs.m_ticket == keys[0];
            return rs.m_code == keys[0] && (keys.size() < 2 || rs.m_part == keys[1]);
        };
        // The scan ends at EOF or at the first row whose key differs.
        while (!rs.IsEOF() && sameKey()) {
            tickets.push_back(rs.m_ticket);
            EXPECT_TRUE(rs.MoveNext().ok());
        }
        return tickets;
    }

    std::vector<std::string> WalkForward(VisitRecord& rs)
    {
        std::vector<std::string> tickets;
        EXPECT_TRUE(rs.MoveFirst().ok());
        while (!rs.IsEOF()) {
            tickets.push_back(rs.m_ticket);
            // A failed move ends the walk rather than repeating the same row.
            if (!rs.MoveNext().ok())
                break;
        }
        return tickets;
    }
    std::vector<std::string> WalkBackward(VisitRecord& rs)
    {
        std::vector<std::string> tickets;
        EXPECT_TRUE(rs.MoveLast().ok());
        while (!rs.IsBOF()) {
            // Inserting at the front turns the backward walk into forward order, so both walks
            // compare against one expected list.
            tickets.insert(tickets.begin(), rs.m_ticket);
            if (!rs.MovePrev().ok())
                break;
        }
        return tickets;
    }

    TempFolder m_folder;
    std::string m_path;
    Database m_db;
};

// Splits on newlines; text after the last newline is dropped, which loses nothing for shell output
// whose rows each end in a newline.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(RecordSetTest, SeekAndScanFindsEveryRowOfAKeyInIndexOrder)
{
    Fill();
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());

    struct Case {
        const char* index;
        std::vector<std::string> keys;
        std::vector<std::string> tickets;
    };
    // Equal keys come back in rowid order, e.g. CT on "code" gives t1, t3, t4, t6; on "pair" with
    // CT alone the NULL part of t6 sorts first, then t3 (A), then t1 and t4 (B).
    const Case cases[] = {
        {"code", {"CT"}, {"t1", "t3", "t4", "t6"}},
        {"code", {"MR"}, {"t2", "t9"}},
        {"code", {"XA"}, {}},
        {"code", {""}, {"t7", "t8"}},  // an empty key finds the rows without a code
        {"pair", {"CT", "B"}, {"t1", "t4"}},
        {"pair", {"CT"}, {"t6", "t3", "t1", "t4"}},  // leading field only: parts in order
        {"pair", {"MR", "B"}, {}},
        {"ticket", {"t5"}, {"t5"}},
    };
    for (const Case& c : cases) {
        // The index is set only when it changes, so consecutive cases seek on the same current
        // index.
        if (rs.GetCurrentIndex() != c.index) {
            ASSERT_TRUE(rs.SetCurrentIndex(c.index).ok());
        }
        EXPECT_EQ(SeekAndScan(rs, c.keys), c.tickets) << c.index << " " << c.keys[0];
    }

    // A seek that fails leaves the set at its end; one on an empty key finds NULL codes.
    ASSERT_TRUE(rs.SetCurrentIndex("code").ok());
    ASSERT_TRUE(rs.Seek("=", {"XA"}).ok());
    EXPECT_TRUE(rs.NoMatch());
    EXPECT_TRUE(rs.IsEOF());
    ASSERT_TRUE(rs.Seek("=", {""}).ok());
    ASSERT_FALSE(rs.NoMatch());
    // t7 is the first row with a NULL code in rowid order.
    EXPECT_EQ(rs.m_ticket, "t7");
}

TEST_F(RecordSetTest, WalksMatchTheOrderOfTheShellBothWays)
{
    Fill();
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    struct Case {
        const char* index;
        const char* order;
    };
    // An empty index name means no current index, and the walk follows rowid; the non-unique
    // indexes break ties by rowid, as their ORDER BY lists show.
    const Case cases[] = {
        {"", "rowid"},
        {"code", "code, rowid"},
        {"pair", "code, part, rowid"},
        {"ticket", "ticket"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rs.SetCurrentIndex(c.index).ok()) << c.index;
        auto expected = Lines(Cli(std::string("SELECT ticket FROM visit ORDER BY ") + c.order + ";"));
        // All nine rows must be present, so a short walk cannot match a short expected list.
        ASSERT_EQ(expected.size(), 9u);
        EXPECT_EQ(WalkForward(rs), expected) << c.index;
        EXPECT_EQ(WalkBackward(rs), expected) << c.index;
    }
    EXPECT_FALSE(rs.MovePrev().ok());  // at the beginning after the backward walk
    EXPECT_TRUE(rs.MoveNext().ok());
    // The last index set was "ticket", so the first row in that order is t1.
    EXPECT_EQ(rs.m_ticket, "t1");
}

TEST_F(RecordSetTest, WritesAreWhatTheShellReads)
{
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    // An open set on an empty table is at both BOF and EOF.
    EXPECT_TRUE(rs.IsEOF() && rs.IsBOF());

    ASSERT_TRUE(rs.AddNew().ok());
    rs.m_ticket = "a1";
    rs.m_code = "CT";
    rs.m_note = "";  // stored as NULL, never as a zero-length text
    rs.m_size = -7;
    rs.m_seen = DateTime{2026, 12, 14, 9, 5, 7};
    ASSERT_TRUE(rs.Update().ok());
    ASSERT_TRUE(rs.AddNew().ok());
    rs.m_ticket = "a2";
    rs.m_code = "CT";
    rs.m_note = "胸部 CT,\n两行";
    ASSERT_TRUE(rs.Update().ok());

    // Members left unset are NULL in the file: part for both rows, and size and seen for a2,
    // printed as empty columns.
    EXPECT_EQ(Cli("SELECT ticket, code, part IS NULL, note IS NULL, size, seen FROM visit ORDER BY rowid;"),
              "a1|CT|1|1|-7|2026-12-14 09:05:07\na2|CT|1|0||\n");
    // Multibyte text and an embedded newline come back byte for byte.
    EXPECT_EQ(Cli("SELECT note FROM visit WHERE ticket = 'a2';"), "胸部 CT,\n两行\n");

    // Edit through the index; the set stays on the edited row.
    ASSERT_TRUE(rs.SetCurrentIndex("ticket").ok());
    ASSERT_TRUE(rs.Seek("=", {"a2"}).ok());
    ASSERT_FALSE(rs.NoMatch());
    EXPECT_EQ(rs.m_note, "胸部 CT,\n两行");
    EXPECT_FALSE(rs.m_size.has_value());
    ASSERT_TRUE(rs.Edit().ok());
    // Changing ticket, the current index's field, moves the row within the index; after Update the
    // set stays on it.
    rs.m_ticket = "a0";
    rs.m_size = 2147483647;
    ASSERT_TRUE(rs.Update().ok());
    EXPECT_EQ(rs.m_ticket, "a0");
    ASSERT_TRUE(rs.MoveNext().ok());
    EXPECT_EQ(rs.m_ticket, "a1");  // "a0" sorts before "a1" in the index
    EXPECT_EQ(Cli("SELECT ticket, size FROM visit ORDER BY ticket;"), "a0|2147483647\na1|-7\n");

    // A cancelled edit writes nothing and restores the members.
    ASSERT_TRUE(rs.Edit().ok());
    rs.m_code = "MR";
    // CancelUpdate restores the values from before Edit; with no edit pending, the next Update
    // fails.
    rs.CancelUpdate();
    EXPECT_EQ(rs.m_code, "CT");
    EXPECT_FALSE(rs.Update().ok());
    EXPECT_EQ(Cli("SELECT count(*) FROM visit WHERE code = 'MR';"), "0\n");
}

TEST_F(RecordSetTest, DeletingAllRowsOfAKeyKeepsTheOthers)
{
    Fill();
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    ASSERT_TRUE(rs.SetCurrentIndex("code").ok());
    int deleted = 0;
    for (;;) {
        // Seeking again after each delete finds the next CT row, until none of the four (t1, t3,
        // t4, t6) is left.
        ASSERT_TRUE(rs.Seek("=", {"CT"}).ok());
        if (rs.NoMatch())
            break;
        ASSERT_TRUE(rs.Delete().ok());
        EXPECT_FALSE(rs.Delete().ok());  // the row is gone: no current record
        ++deleted;
    }
    EXPECT_EQ(deleted, 4);
    // The sorted subquery fixes the order of the concatenated tickets.
    EXPECT_EQ(Cli("SELECT group_concat(ticket) FROM (SELECT ticket FROM visit ORDER BY ticket);"),
              "t2,t5,t7,t8,t9\n");

    // Moving on from a deleted row continues in index order.
    ASSERT_TRUE(rs.Seek("=", {"MR"}).ok());
    ASSERT_TRUE(rs.Delete().ok());
    ASSERT_TRUE(rs.MoveNext().ok());
    // The MR seek landed on t2; after deleting it, MoveNext reaches t9, the next row in "code"
    // order.
    EXPECT_EQ(rs.m_ticket, "t9");
}

TEST_F(RecordSetTest, APositionedSetLocksNothingAndSeesOtherWriters)
{
    Fill();
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    ASSERT_TRUE(rs.SetCurrentIndex("code").ok());
    ASSERT_TRUE(rs.Seek("=", {"CT"}).ok());
    // t1 is the first CT row in "code" order.
    ASSERT_EQ(rs.m_ticket, "t1");
    // Another program writes while the set stands on t1: a row after it in index
    // order, and the removal of the next one.
    auto write = RunSqlite(m_path, "INSERT INTO visit (ticket, code) VALUES ('t10', 'CT');"
                                   "DELETE FROM visit WHERE ticket = 't3';");
    ASSERT_EQ(write.exitCode, 0) << write.err;
    std::vector<std::string> seen;
    while (!rs.IsEOF() && rs.m_code == "CT") {
        seen.push_back(rs.m_ticket);
        ASSERT_TRUE(rs.MoveNext().ok());
    }
    // t3, deleted by the shell, is skipped, and t10, inserted with code CT and the highest rowid,
    // comes last, so each move reads the file as it stands and not a copy taken at Seek.
    EXPECT_EQ(seen, (std::vector<std::string>{"t1", "t4", "t6", "t10"}));
}

TEST_F(RecordSetTest, TextLongerThanItsColumnIsRefusedNotCut)
{
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    struct Case {
        std::string code;
        bool accepted;
    };
    // Size counts characters, not bytes: eight CJK characters take 24 UTF-8 bytes and still fit a
    // size of 8.
    const Case cases[] = {
        {"ABCDEFGH", true},           // 8 characters, the column size
        {"ABCDEFGHI", false},         // 9
        {"胸部腹部头颅颈部", true},   // 8 characters, 24 bytes
        {"胸部腹部头颅颈部X", false},
        {"\xB2\xBF\xC3\xC5", false},  // GBK bytes are not UTF-8
    };
    int stored = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(rs.AddNew().ok());
        // The ticket number counts stored rows, so a refused row's ticket is reused by the next
        // case without meeting the unique index.
        rs.m_ticket = "k" + std::to_string(stored + 10);
        rs.m_code = c.code;
        Status status = rs.Update();
        EXPECT_EQ(status.ok(), c.accepted) << c.code;
        if (!status.ok()) {
            // The refusal names the column it concerns.
            EXPECT_NE(status.text().find("code"), std::string::npos) << status.text();
            // Drops the refused add before the next AddNew.
            rs.CancelUpdate();
        } else {
            ++stored;
        }
    }
    // Only the two accepted codes reach the file.
    EXPECT_EQ(Cli("SELECT group_concat(code, ',') FROM visit;"), "ABCDEFGH,胸部腹部头颅颈部\n");

    // The file itself refuses over-long and zero-length text from any writer.
    auto tooLong = RunSqlite(m_path, "INSERT INTO visit (ticket, code) VALUES ('x', 'ABCDEFGHI');");
    EXPECT_NE(tooLong.exitCode, 0);
    // The shell's error names the CHECK constraint that CreateTableSql put in the schema.
    EXPECT_NE(tooLong.err.find("CHECK"), std::string::npos) << tooLong.err;
    auto empty = RunSqlite(m_path, "INSERT INTO visit (ticket, code) VALUES ('y', '');");
    EXPECT_NE(empty.exitCode, 0);
    // Neither shell insert added a row; the two from the loop remain.
    EXPECT_EQ(Cli("SELECT count(*) FROM visit;"), "2\n");
}

TEST_F(RecordSetTest, UniqueIndexRefusesASecondRowAndTheSetGoesOn)
{
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open().ok());
    for (const char* code : {"CT", "MR"}) {
        ASSERT_TRUE(rs.AddNew().ok());
        rs.m_ticket = "same";
        rs.m_code = code;
        Status status = rs.Update();
        if (std::string(code) == "MR") {
            EXPECT_FALSE(status.ok());
            // The second "same" ticket meets the unique index, and SQLite's UNIQUE message reaches
            // the Status text.
            EXPECT_NE(status.text().find("UNIQUE"), std::string::npos) << status.text();
        } else {
            EXPECT_TRUE(status.ok()) << status.text();
        }
    }
    // A further AddNew works straight after the refused Update, without CancelUpdate.
    ASSERT_TRUE(rs.AddNew().ok());
    rs.m_ticket = "other";
    EXPECT_TRUE(rs.Update().ok());
    // m_code still held "MR" from the refused add, yet "other" is stored with a NULL code, so
    // AddNew starts from cleared members.
    EXPECT_EQ(Cli("SELECT group_concat(ticket || '/' || ifnull(code, '-')) FROM visit;"),
              "same/CT,other/-\n");
}

// Same bindings as VisitRecord, opened by default as a Dynaset.
class VisitQuery : public VisitRecord {
public:
    using VisitRecord::VisitRecord;

protected:
    RecordSetType GetDefaultType() const override { return RecordSetType::Dynaset; }
};

TEST_F(RecordSetTest, DynasetRunsParameterisedQueriesAndWritesThroughToItsTable)
{
    Fill();
    VisitQuery query(m_db);
    // ?1 is bound to "CT"; the CT rows by size descending are t6 (6), t4 (4), t3 (3), t1 (1).
    ASSERT_TRUE(query.Open(RecordSetType::Dynaset, "WHERE code = ?1 ORDER BY size DESC",
                           {SqlValue("CT")})
                    .ok());
    std::int64_t count = 0;
    ASSERT_TRUE(query.GetRecordCount(&count).ok());
    EXPECT_EQ(count, 4);
    EXPECT_EQ(query.m_ticket, "t6");
    EXPECT_FALSE(query.Seek("=", {"CT"}).ok());  // seek belongs to table sets

    // Edit the first row, delete the second, add one: the file shows all three.
    ASSERT_TRUE(query.Edit().ok());
    query.m_note = "checked";
    ASSERT_TRUE(query.Update().ok());
    ASSERT_TRUE(query.MoveNext().ok());
    EXPECT_EQ(query.m_ticket, "t4");
    // Deletes t4, the second row of the query.
    ASSERT_TRUE(query.Delete().ok());
    ASSERT_TRUE(query.AddNew().ok());
    query.m_ticket = "t10";
    query.m_code = "CT";
    ASSERT_TRUE(query.Update().ok());
    // After the edit, the delete and the add, the walk shows t4 gone and t10 last; SQLite sorts
    // its NULL size last under DESC as well.
    ASSERT_TRUE(query.MoveFirst().ok());
    std::vector<std::string> seen;
    while (!query.IsEOF()) {
        seen.push_back(query.m_ticket);
        ASSERT_TRUE(query.MoveNext().ok());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"t6", "t3", "t1", "t10"}));
    // Only t6 has a note; the shell shows the others as empty.
    EXPECT_EQ(Cli("SELECT group_concat(ticket || ':' || ifnull(note, '')) FROM "
                  "(SELECT * FROM visit WHERE code = 'CT' ORDER BY ticket);"),
              "t1:,t10:,t3:,t6:checked\n");

    // A value that looks like SQL is only a value.
    ASSERT_TRUE(query.Open(RecordSetType::Dynaset, "WHERE code = ?1",
                           {SqlValue("CT' OR '1'='1")})
                    .ok());
    // No code equals the whole text, so the set is empty.
    EXPECT_TRUE(query.IsEOF() && query.IsBOF());
}

TEST_F(RecordSetTest, OpenFollowsTableChangesOfAnotherConnection)
{
    // Each step changes the table through the sqlite3 shell between two opens of
    // sets on the same connection; the later open must see the change.
    struct Step {
        const char* change;
        bool opens;
        const char* error;  // part of the open's error
    };
    // Renaming part away must make the next open fail on that column. Renaming it back, dropping
    // the table and recreating it with code VARCHAR(2) must each be seen by the next open on the
    // same m_db.
    const Step steps[] = {
        {"ALTER TABLE visit RENAME COLUMN part TO side;", false, "no column part"},
        {"ALTER TABLE visit RENAME COLUMN side TO part;", true, ""},
        {"DROP TABLE visit;", false, "no table visit"},
        {"CREATE TABLE visit (ticket VARCHAR(10), code VARCHAR(2), part VARCHAR(4), note TEXT, size INTEGER, "
         "seen DATETIME);",
         true, ""},
    };
    {
        // A first open before any change, so the later opens run on a connection that has already
        // read the old schema.
        VisitRecord first(m_db);
        ASSERT_TRUE(first.Open(RecordSetType::Dynaset).ok());
    }
    for (const Step& step : steps) {
        auto result = RunSqlite(m_path, step.change);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        VisitRecord rs(m_db);
        Status status = rs.Open(RecordSetType::Dynaset);
        EXPECT_EQ(status.ok(), step.opens) << step.change << ": " << status.text();
        // For steps that open, the error fragment is empty and find("") is 0, so the check passes.
        EXPECT_NE(status.text().find(step.error), std::string::npos) << step.change << ": " << status.text();
    }
    // The new table's code holds two characters: a longer one is refused by its size.
    VisitRecord rs(m_db);
    ASSERT_TRUE(rs.Open(RecordSetType::Dynaset).ok());
    ASSERT_TRUE(rs.AddNew().ok());
    rs.m_ticket = "t1";
    rs.m_code = "CT3";
    Status status = rs.Update();
    // The recreated table has no CHECK, so this refusal comes from the set, which takes the size 2
    // from VARCHAR(2); nothing reaches the file.
    EXPECT_NE(status.text().find("exceeds its size of 2"), std::string::npos) << status.text();
    EXPECT_EQ(Cli("SELECT count(*) FROM visit;"), "0\n");
}

TEST_F(RecordSetTest, MisuseIsReportedNotIgnored)
{
    VisitRecord rs(m_db);
    EXPECT_FALSE(rs.SetCurrentIndex("code").ok());  // not open
    ASSERT_TRUE(rs.Open().ok());
    EXPECT_FALSE(rs.Seek("=", {"CT"}).ok());   // no current index
    EXPECT_FALSE(rs.SetCurrentIndex("nope").ok());
    ASSERT_TRUE(rs.SetCurrentIndex("code").ok());
    // The ">=" operator is refused.
    EXPECT_FALSE(rs.Seek(">=", {"CT"}).ok());
    // "code" has one field, so two keys are refused.
    EXPECT_FALSE(rs.Seek("=", {"CT", "A"}).ok());  // more keys than index fields
    EXPECT_FALSE(rs.Edit().ok());                   // empty table: no current record
    EXPECT_FALSE(rs.MoveNext().ok());

    // A subclass naming a table that is not in the file: Open fails and names that table.
    class Missing : public VisitRecord {
    public:
        using VisitRecord::VisitRecord;
        std::string GetDefaultSQL() const override { return "[absent]"; }
    } missing(m_db);
    Status status = missing.Open();
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text().find("absent"), std::string::npos) << status.text();
}

}  // namespace
}  // namespace platform
