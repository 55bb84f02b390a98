/*
 * Tests the report database against real files in a temporary folder. The functions under test
 * create, open and complete server.mdb, and each check reads the file back through the sqlite
 * command line, so the result is judged as another tool would see it. kExpected holds the declared
 * columns and the sorted index descriptions of all ten tables, and ExpectTableAsDefined compares
 * one table of a file with one entry. Further tests drive the record sets through insert, seek,
 * edit and delete. A forked FileHolder keeps a leftover build file locked, to show that a live
 * build is kept.
 */
#include "report_server/database/ReportDatabase.h"
#include "report_server/database/ReportRecordSets.h"

#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>


namespace {

using platform::Database;
using platform::SqlValue;
using platform::Status;
using test_support::RunSqlite;
using test_support::TempFolder;
using test_support::FileSizeLimit;

// The report database as other tools must see it: per table, its columns with
// declared types, then its indexes as "name|unique|fields".
struct ExpectedTable {
    const char* name;
    const char* columns;
    std::vector<std::string> indexes;
};

// Index strings are listed in sorted byte order because ExpectTableAsDefined sorts what it reads:
// upper-case names such as NAME come before PatientID, and lower-case ones after. Each index name
// carries its table as a prefix.
const ExpectedTable kExpected[] = {
    {"patient_index",
     "PatientID VARCHAR(40),name_phonetic VARCHAR(40),Name VARCHAR(24),Sex VARCHAR(4),"
     "Birth VARCHAR(20),birth_place VARCHAR(60),identity VARCHAR(20),charge_type VARCHAR(20),"
     "Tel VARCHAR(24),zip_code VARCHAR(24),Address VARCHAR(100)",
     {"patient_index.NAME|0|Name", "patient_index.PatientID|1|PatientID",
      "patient_index.name_phonetic|0|name_phonetic"}},
    {"study",
     "StudyUID VARCHAR(80),PatientID VARCHAR(65),StudyID VARCHAR(65),ExamType VARCHAR(48),"
     "BodyPart VARCHAR(48),ExamMothed VARCHAR(48),ExamTech VARCHAR(48),StudyDate DATETIME,"
     "KeyImage VARCHAR(80),Modality VARCHAR(20),SaveDate DATETIME,Description TEXT",
     {"study.PatientID|0|PatientID", "study.StudyUID|1|StudyUID"}},
    {"series", "SerInsUID VARCHAR(80),StudyUID VARCHAR(80),Description TEXT",
     {"series.SerInsUID|1|SerInsUID", "series.StudyUID|0|StudyUID"}},
    {"image", "InstanceUID VARCHAR(80),SerInsUID VARCHAR(80),SOPCLASSUID VARCHAR(80),ImageSize INTEGER",
     {"image.InstanceUID|1|InstanceUID", "image.SerInsUID|0|SerInsUID"}},
    {"master_index",
     "exam_no VARCHAR(40),PatientID VARCHAR(40),exam_class VARCHAR(40),ct_id VARCHAR(40),"
     "exam_sub_class VARCHAR(40),exam_item VARCHAR(80),clin_symp VARCHAR(80),"
     "phys_sign VARCHAR(80),relevant_lab_test VARCHAR(80),req_date_time DATETIME,"
     "req_dept VARCHAR(40),req_physician VARCHAR(12),patient_source VARCHAR(40),"
     "exam_date_time DATETIME,performed_by VARCHAR(40),result_status VARCHAR(2),"
     "STUDYUID VARCHAR(80)",
     {"master_index.PatientID|0|PatientID", "master_index.ct_id|0|ct_id,exam_class",
      "master_index.exam_class_date|0|exam_class,req_date_time", "master_index.exam_no|1|exam_no"}},
    {"report_index",
     "exam_no VARCHAR(40),PatientID VARCHAR(40),clin_diag VARCHAR(200),relevant_diag VARCHAR(200),"
     "exam_para TEXT,impression TEXT,recommendation TEXT,"
     "report_physician TEXT,report_date_time TEXT,is_abnormal TEXT,"
     "result_status VARCHAR(2),description TEXT,memotext TEXT",
     {"report_index.PatientID|0|PatientID", "report_index.exam_no|1|exam_no"}},
    {"dict_index", "key_index VARCHAR(40),key_text VARCHAR(200)",
     {"dict_index.key_index|0|key_index"}},
    {"update_0002", "StudyUID VARCHAR(80)", {}},
    {"studykey", "StudyUID VARCHAR(80),ssid INTEGER", {"studykey.StudyUID|1|StudyUID"}},
    {"patient",
     "PatientID VARCHAR(65),Name VARCHAR(24),Sex VARCHAR(4),Birth VARCHAR(20),Tel VARCHAR(24),"
     "Address VARCHAR(200)",
     {"patient.NAME|0|Name", "patient.PatientID|1|PatientID"}},
};

// Uses EXPECT rather than ASSERT, so a failed command is reported and its output, which ends in a
// newline, is still returned for the caller to compare.
std::string Cli(const std::string& file, const std::string& sql)
{
    auto result = RunSqlite(file, sql);
    EXPECT_EQ(result.exitCode, 0) << sql << ": " << result.err;
    return result.out;
}

// Lists the tables in the order they were made, as sqlite_master's rowid keeps it, joined by
// commas with one trailing newline. SQLite's own tables are left out.
std::string Tables(const std::string& file)
{
    return Cli(file, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                     "WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid);");
}

void ExpectTableAsDefined(const std::string& file, const ExpectedTable& table)
{
    std::string name = table.name;
    // Column names and declared types in table order. Set beside the schema, this shows Text
    // stored as VARCHAR(n), Memo as TEXT, Long as INTEGER and Date as DATETIME.
    EXPECT_EQ(Cli(file, "SELECT group_concat(name || ' ' || type) FROM pragma_table_info('" +
                            name + "');"),
              std::string(table.columns) + "\n")
        << name;
    // Each index by PRAGMA index_list, its fields by PRAGMA index_info.
    std::string list = Cli(file, "PRAGMA index_list('" + name + "');");
    std::vector<std::string> indexes;
    size_t start = 0, end;
    while ((end = list.find('\n', start)) != std::string::npos) {
        std::string line = list.substr(start, end - start);  // seq|name|unique|origin|partial
        start = end + 1;
        // For example, the line "0|master_index.ct_id|0|c|0" gives the index master_index.ct_id
        // with unique 0. With its fields read below, that makes the entry
        // "master_index.ct_id|0|ct_id,exam_class".
        size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
        std::string index = line.substr(a + 1, b - a - 1);
        std::string unique = line.substr(b + 1, c - b - 1);
        EXPECT_EQ(line.substr(c + 1), "c|0") << line;  // made by CREATE INDEX, not partial
        std::string fields = Cli(file, "SELECT group_concat(name) FROM (SELECT name FROM "
                                       "pragma_index_info('" + index + "') ORDER BY seqno);");
        // Drops the newline that ends the command line's output.
        fields.pop_back();
        indexes.push_back(index + "|" + unique + "|" + fields);
    }
    // index_list does not follow the schema's order, so both sides are compared sorted.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, table.indexes) << name;
}

// m_db is declared after m_folder, so it is destroyed first and the database is closed before the
// temporary folder is removed.
class ReportDatabaseTest : public ::testing::Test {
protected:
    std::string Path() const { return m_folder.File("server.mdb"); }
    void OpenFresh()
    {
        Status status = OpenReportDatabase(m_db, Path());
        ASSERT_TRUE(status.ok()) << status.text();
    }

    TempFolder m_folder;
    Database m_db;
};

// Create alone makes only the seven original tables; the three later ones come from the first
// open.
TEST_F(ReportDatabaseTest, NewFileHoldsEveryTableColumnAndIndex)
{
    Status created = CreateReportDatabase(Path());
    ASSERT_TRUE(created.ok()) << created.text();
    EXPECT_EQ(Tables(Path()),
              "patient_index,study,series,image,master_index,report_index,dict_index\n");
    // Counting the folder's entries shows server.mdb is the only one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1)
        << "no temporary file is left beside server.mdb";

    OpenFresh();
    EXPECT_EQ(Tables(Path()), "patient_index,study,series,image,master_index,report_index,"
                              "dict_index,update_0002,studykey,patient\n");
    for (const ExpectedTable& table : kExpected)
        ExpectTableAsDefined(Path(), table);
    // Only the serial number is a key of its own.
    EXPECT_EQ(Cli(Path(), "SELECT name FROM pragma_table_info('studykey') WHERE pk = 1;"), "ssid\n");
    EXPECT_FALSE(CreateReportDatabase(Path()).ok()) << "an existing file is never replaced";
}

TEST_F(ReportDatabaseTest, NothingIsCreatedUnlessEveryTableWasMade)
{
    ASSERT_TRUE(CreateReportDatabase(Path()).ok());
    // The size of a complete new file is the yardstick: half of it holds only the first tables.
    const auto whole = std::filesystem::file_size(Path());
    std::filesystem::remove(Path());

    // Room for the first tables only.
    Status created;
    {
        FileSizeLimit limit(whole / 2);
        created = CreateReportDatabase(Path());
    }
    EXPECT_FALSE(created.ok());
    // Create reports that it made nothing, and neither the file nor its temporary build remains.
    EXPECT_NE(created.text().find("nothing created"), std::string::npos) << created.text();
    EXPECT_FALSE(std::filesystem::exists(Path())) << "a file without all its tables was put in place";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 0)
        << "no temporary file is left behind";

    // Start-up then reports the failure and creates the file whole on its next run.
    {
        FileSizeLimit limit(whole / 2);
        // Open creates a missing file, so under the same limit it fails the same way, and without
        // the limit the next open succeeds.
        EXPECT_FALSE(OpenReportDatabase(m_db, Path()).ok());
    }
    EXPECT_FALSE(std::filesystem::exists(Path()));
    OpenFresh();
    EXPECT_EQ(Tables(Path()), "patient_index,study,series,image,master_index,report_index,"
                              "dict_index,update_0002,studykey,patient\n");
}

TEST_F(ReportDatabaseTest, CompletionAddsOnlyWhatIsMissing)
{
    OpenFresh();
    m_db.Close();
    // Rows written outside the server; the studykey row gets ssid 1 from the database.
    ASSERT_EQ(RunSqlite(Path(), "INSERT INTO patient (PatientID, Name) VALUES ('P1', '张三');"
                                "INSERT INTO studykey (StudyUID) VALUES ('1.2.3');")
                  .exitCode,
              0);
    // The schema text before any reopening, compared after each step below.
    std::string schema = Cli(Path(), ".schema");

    // Everything present: nothing changes, rows stay.
    ASSERT_TRUE(OpenReportDatabase(m_db, Path()).ok());
    m_db.Close();
    EXPECT_EQ(Cli(Path(), ".schema"), schema);
    EXPECT_EQ(Cli(Path(), "SELECT Name FROM patient; SELECT ssid FROM studykey;"), "张三\n1\n");

    // Only patient missing: only patient comes back; the other rows stay.
    ASSERT_EQ(RunSqlite(Path(), "DROP TABLE patient;").exitCode, 0);
    // Only the dropped patient table is made again, with the same definition, so .schema reads as
    // before. The new patient table is empty, while studykey keeps its row.
    ASSERT_TRUE(OpenReportDatabase(m_db, Path()).ok());
    EXPECT_EQ(Tables(Path()), "patient_index,study,series,image,master_index,report_index,"
                              "dict_index,update_0002,studykey,patient\n");
    EXPECT_EQ(Cli(Path(), ".schema"), schema);
    EXPECT_EQ(Cli(Path(), "SELECT count(*) FROM patient; SELECT StudyUID FROM studykey;"),
              "0\n1.2.3\n");

    // A file made before the day lists' index existed gets it; its rows stay.
    m_db.Close();
    // Dropping one index of master_index stands for a file made before that index existed. The
    // open adds the index back and leaves the row as it was.
    ASSERT_EQ(RunSqlite(Path(), "INSERT INTO master_index (exam_no, exam_class) VALUES ('E1', 'CT');"
                                "DROP INDEX \"master_index.exam_class_date\";")
                  .exitCode,
              0);
    ASSERT_TRUE(OpenReportDatabase(m_db, Path()).ok());
    m_db.Close();
    for (const ExpectedTable& table : kExpected)
        if (std::string(table.name) == "master_index")
            ExpectTableAsDefined(Path(), table);
    EXPECT_EQ(Cli(Path(), "SELECT exam_no FROM master_index WHERE exam_class = 'CT';"), "E1\n");
}

// A file without the report tables (an empty file, an empty database, or one
// that an earlier start left with only the later tables) is completed whole at
// start-up; with room for only part of the schema, it gets none of it.
TEST_F(ReportDatabaseTest, AFileWithoutItsTablesIsCompletedWholeOrNotAtAll)
{
    const std::string allTables = "patient_index,study,series,image,master_index,report_index,"
                                  "dict_index,update_0002,studykey,patient\n";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // Each case starts from a removed file. The last case must stay last, because the P7 check
    // after the loop reads its patient table.
    const Case cases[] = {
        {"an empty file", [](const std::string& path) { std::ofstream(path, std::ios::binary); }},
        {"a database without tables",
         [](const std::string& path) { ASSERT_EQ(RunSqlite(path, "PRAGMA user_version = 1;").exitCode, 0); }},
        {"a file with only the later tables",
         [](const std::string& path) {
             ASSERT_EQ(RunSqlite(path, "CREATE TABLE update_0002 (StudyUID VARCHAR(80));"
                                       "CREATE TABLE studykey (StudyUID VARCHAR(80), ssid INTEGER PRIMARY KEY);"
                                       "CREATE TABLE patient (PatientID VARCHAR(65), Name VARCHAR(24), Sex VARCHAR(4),"
                                       " Birth VARCHAR(20), Tel VARCHAR(24), Address VARCHAR(200));"
                                       "INSERT INTO patient (PatientID) VALUES ('P7');")
                           .exitCode,
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closed before the file is removed, so each case makes its file afresh rather than
        // reusing the last one.
        m_db.Close();
        std::filesystem::remove(Path());
        c.make(Path());
        OpenFresh();
        m_db.Close();
        // The tables' creation order differs from case to case, so the names are split on commas
        // and the final newline, then compared sorted.
        const std::string tables = Tables(Path());
        std::vector<std::string> names;
        for (std::size_t at = 0, comma; at < tables.size(); at = comma + 1) {
            comma = tables.find_first_of(",\n", at);
            names.push_back(tables.substr(at, comma - at));
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (const ExpectedTable& table : kExpected)
            expected.push_back(table.name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // In the last case, studykey and patient are the case's own tables, made without the
        // schema's indexes, so only the other tables' definitions are checked.
        for (const ExpectedTable& table : kExpected)
            if (std::string(table.name) != "studykey" && std::string(table.name) != "patient")
                ExpectTableAsDefined(Path(), table);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1)
            << "no temporary file is left beside server.mdb";
    }
    EXPECT_EQ(Cli(Path(), "SELECT PatientID FROM patient;"), "P7\n") << "rows already there stay";

    // An empty file on a disk with room for part of the schema: no table at all,
    // then everything once there is room.
    std::filesystem::remove(Path());
    ASSERT_TRUE(CreateReportDatabase(Path()).ok());
    const auto whole = std::filesystem::file_size(Path());
    // Truncated to an empty file, as in the first case, now with room for half a complete file.
    std::filesystem::resize_file(Path(), 0);
    {
        FileSizeLimit limit(whole / 2);
        // What counts is what the file holds afterwards, read below.
        static_cast<void>(OpenReportDatabase(m_db, Path()));
        m_db.Close();
    }
    // group_concat over no tables gives NULL, which the command line prints as an empty line.
    EXPECT_EQ(Tables(Path()), "\n");
    OpenFresh();
    m_db.Close();
    EXPECT_EQ(Tables(Path()), allTables);
}

// A file whose report table still has the narrow text columns it was once made
// with gets them as Memo columns at the next start: its rows stay with their
// rowids and texts, its indexes stay, and a report of any length is stored whole.
TEST_F(ReportDatabaseTest, AnOlderReportTableIsWidenedWithItsRowsAndIndexes)
{
    OpenFresh();
    m_db.Close();
    // Rebuilds report_index in its older form: narrow text columns with length checks, two rows
    // with chosen rowids, and one NULL impression.
    ASSERT_EQ(RunSqlite(Path(),
                        "DROP TABLE report_index;"
                        "CREATE TABLE report_index (\"exam_no\" VARCHAR(40) CHECK (length(\"exam_no\") BETWEEN 1 AND 40),"
                        " \"PatientID\" VARCHAR(40), \"clin_diag\" VARCHAR(200), \"relevant_diag\" VARCHAR(200),"
                        " \"exam_para\" VARCHAR(200), \"impression\" VARCHAR(250) CHECK (length(\"impression\") BETWEEN 1 AND 250),"
                        " \"recommendation\" VARCHAR(250), \"report_physician\" VARCHAR(12) CHECK (length(\"report_physician\") BETWEEN 1 AND 12),"
                        " \"report_date_time\" VARCHAR(20), \"is_abnormal\" VARCHAR(2), \"result_status\" VARCHAR(2),"
                        " \"description\" TEXT, \"memotext\" TEXT);"
                        "CREATE UNIQUE INDEX \"report_index.exam_no\" ON report_index (exam_no);"
                        "CREATE INDEX \"report_index.PatientID\" ON report_index (PatientID);"
                        "INSERT INTO report_index (rowid, exam_no, impression, report_physician, result_status) VALUES"
                        " (7, 'E7', '肝脏未见异常', '王医生', '0'), (3, 'E3', NULL, 'Dr', '0');")
                  .exitCode,
              0);
    // Still refused as the file stands: its check is the file's own.
    EXPECT_NE(RunSqlite(Path(), "UPDATE report_index SET report_physician = 'Ramanathan K.R.' WHERE exam_no = 'E3';")
                  .exitCode,
              0);

    // The open widens the table, so its columns now match kExpected. The rows keep their rowids
    // and texts (NULL shows as '-'), and report_index moves to the end of the table list, as a
    // table made after the others.
    OpenFresh();
    for (const ExpectedTable& table : kExpected)
        if (std::string(table.name) == "report_index")
            ExpectTableAsDefined(Path(), table);
    EXPECT_EQ(Cli(Path(), "SELECT rowid || '|' || exam_no || '|' || ifnull(impression, '-') || '|' || report_physician"
                          " FROM report_index ORDER BY rowid;"),
              "3|E3|-|Dr\n7|E7|肝脏未见异常|王医生\n");
    EXPECT_EQ(Tables(Path()), "patient_index,study,series,image,master_index,dict_index,update_0002,studykey,"
                              "patient,report_index\n");

    CExamReport reports(m_db);
    ASSERT_TRUE(reports.Open().ok());
    ASSERT_TRUE(reports.SetCurrentIndex("exam_no").ok());
    ASSERT_TRUE(reports.Seek("=", {"E3"}).ok());
    ASSERT_FALSE(reports.NoMatch());
    ASSERT_TRUE(reports.Edit().ok());
    const std::string physician = "Ramanathan K.R.";
    // 100 + 100 + 6 CJK characters + 94 = 300 characters, which is what SQLite's length() counts.
    // That is past the old 250 limit, as the 15-character physician is past the old 12.
    const std::string impression = std::string(100, 'x') + std::string(100, 'y') + "两肺纹理增粗" +
                                   std::string(94, 'z');
    reports.m_report_physician = physician;
    reports.m_impression = impression;
    Status status = reports.Update();
    ASSERT_TRUE(status.ok()) << status.text();
    m_db.Close();
    EXPECT_EQ(Cli(Path(), "SELECT length(impression), report_physician FROM report_index WHERE exam_no = 'E3';"),
              "300|" + physician + "\n");
    EXPECT_EQ(Cli(Path(), "SELECT impression FROM report_index WHERE exam_no = 'E3';"), impression + "\n");

    // Widened once: the next start changes nothing.
    const std::string schema = Cli(Path(), ".schema report_index");
    // A second start finds the Memo columns already in place and leaves the definition as it was.
    OpenFresh();
    m_db.Close();
    EXPECT_EQ(Cli(Path(), ".schema report_index"), schema);
}

TEST_F(ReportDatabaseTest, UnreadableFileIsReportedAndKept)
{
    // A file of 4096 identical bytes that is not a database.
    const std::string content(4096, '\x5a');
    std::ofstream(Path(), std::ios::binary) << content;
    Status status = OpenReportDatabase(m_db, Path());
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text().find("server.mdb"), std::string::npos) << status.text();
    // The database stays closed, the file keeps its bytes, and nothing else appears beside it.
    EXPECT_FALSE(m_db.IsOpen());
    std::ifstream in(Path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1);
}

TEST_F(ReportDatabaseTest, EveryRecordSetOpensOnANewFile)
{
    OpenFresh();
    CPatientRecord patients(m_db);
    CExamMaster requests(m_db);
    CExamReport reports(m_db);
    CDictRecord dictionary(m_db);
    CQuery1Record query1(m_db);
    CStudyRecord studies(m_db);
    CSeriesRecord series(m_db);
    CImageRecord images(m_db);
    CUpdate0001 pending(m_db);
    CStudyKeyRecord keys(m_db);
    CPatient patient(m_db);
    CQueryPatient search(m_db);
    // Each with the index start-up or its users make current.
    std::vector<std::pair<platform::RecordSet*, std::vector<std::string>>> sets = {
        {&patients, {"PatientID", "NAME", "name_phonetic"}},
        {&requests, {"PatientID", "exam_no", "ct_id"}},
        {&reports, {"exam_no"}},
        {&dictionary, {"key_index"}},
        {&query1, {}},
        {&studies, {"StudyUID"}},
        {&series, {"SerInsUID", "StudyUID"}},
        {&images, {"InstanceUID", "SerInsUID"}},
        {&pending, {}},
        {&keys, {"StudyUID"}},
        {&patient, {"PatientID"}},
        {&search, {}},
    };
    // Each set opens empty, positioned both before the first and after the last record. Each index
    // named must exist on its table; the dynasets name none.
    for (auto& [set, indexes] : sets) {
        Status status = set->Open();
        ASSERT_TRUE(status.ok()) << status.text();
        EXPECT_TRUE(set->IsEOF() && set->IsBOF());
        for (const std::string& index : indexes)
            EXPECT_TRUE(set->SetCurrentIndex(index).ok()) << index;
    }
    // Both are dynasets although opened without a type, because their classes give that type by
    // default.
    EXPECT_EQ(query1.GetType(), platform::RecordSetType::Dynaset);
    EXPECT_EQ(search.GetType(), platform::RecordSetType::Dynaset);
}

TEST_F(ReportDatabaseTest, UniqueKeysRefuseDuplicatesWhereTheTablesSaySo)
{
    OpenFresh();
    CExamMaster requests(m_db);
    ASSERT_TRUE(requests.Open().ok());
    // The same exam_no twice: exam_no is unique, so only the first Update succeeds. CancelUpdate
    // drops the refused pending row before the next AddNew.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(requests.AddNew().ok());
        requests.m_exam_no = "000000001_07";
        requests.m_PatientID = "P1";
        requests.m_req_date_time = platform::DateTime{2026, 12, 14, 9, 30, 7};
        Status status = requests.Update();
        EXPECT_EQ(status.ok(), i == 0) << status.text();
        requests.CancelUpdate();
    }
    CDictRecord dictionary(m_db);
    ASSERT_TRUE(dictionary.Open().ok());
    // dict_index's key is not unique, so both identical phrase rows are kept.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dictionary.AddNew().ok());
        dictionary.m_key_index = "部位";
        dictionary.m_key_text = "胸部";
        EXPECT_TRUE(dictionary.Update().ok());
    }
    EXPECT_EQ(Cli(Path(), "SELECT count(*) FROM master_index; SELECT count(*) FROM dict_index "
                          "WHERE key_index = '部位' AND key_text = '胸部';"),
              "1\n2\n");

    // A name longer than its 24 characters is refused whole.
    CPatientRecord patients(m_db);
    ASSERT_TRUE(patients.Open().ok());
    ASSERT_TRUE(patients.AddNew().ok());
    patients.m_PatientID = "P2";
    // 25 characters against the column's 24: the row is refused with the column named, and nothing
    // is written.
    patients.m_Name = std::string(25, 'n');
    Status status = patients.Update();
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text().find("Name"), std::string::npos) << status.text();
    EXPECT_EQ(Cli(Path(), "SELECT count(*) FROM patient_index;"), "0\n");
}

TEST_F(ReportDatabaseTest, StudyKeysAreNumberedInInsertionOrderAndNeverReused)
{
    OpenFresh();
    CStudyKeyRecord keys(m_db);
    ASSERT_TRUE(keys.Open().ok());
    for (const char* uid : {"1.2.9", "1.2.1", "1.2.5"}) {
        ASSERT_TRUE(keys.AddNew().ok());
        keys.m_StudyUID = uid;
        keys.m_ssid = 77;  // not written: the database numbers the rows
        ASSERT_TRUE(keys.Update().ok());
    }
    ASSERT_TRUE(keys.SetCurrentIndex("StudyUID").ok());
    ASSERT_TRUE(keys.Seek("=", {"1.2.5"}).ok());
    ASSERT_FALSE(keys.NoMatch());
    // The third insert gets the third number.
    EXPECT_EQ(keys.m_ssid, 3);
    // Deleting ssid 3 and adding a row again gives 4, not 3, so numbers are not reused, as the
    // final list of 1, 2 and 4 shows.
    ASSERT_TRUE(keys.Delete().ok());
    ASSERT_TRUE(keys.AddNew().ok());
    keys.m_StudyUID = "1.2.7";
    ASSERT_TRUE(keys.Update().ok());
    EXPECT_EQ(Cli(Path(), "SELECT group_concat(StudyUID || '=' || ssid) FROM "
                          "(SELECT * FROM studykey ORDER BY ssid);"),
              "1.2.9=1,1.2.1=2,1.2.7=4\n");
}

TEST_F(ReportDatabaseTest, RequestsAreFoundByNumberAndClassAndStudiesByPatient)
{
    OpenFresh();
    ASSERT_EQ(RunSqlite(Path(),
                        "INSERT INTO master_index (exam_no, ct_id, exam_class, req_date_time) VALUES"
                        " ('1_01','000000001','CT','2026-12-14 08:00:00'),"
                        " ('2_02','000000001','MR','2026-12-14 08:10:00'),"
                        " ('3_03','000000002','CT','2026-12-14 08:20:00'),"
                        " ('4_04','000000001','CT','2026-12-13 08:00:00');"
                        "INSERT INTO patient VALUES ('P1','李四','M','1970',NULL,NULL);"
                        "INSERT INTO study (StudyUID, PatientID, Modality, StudyDate) VALUES"
                        " ('1.1','P1','CT','2026-12-01 00:00:00'), ('1.2','P2','MR',NULL);")
                  .exitCode,
              0);
    CExamMaster requests(m_db);
    ASSERT_TRUE(requests.Open().ok());
    // ct_id is the two-field index (ct_id, exam_class), so Seek takes both values and lands on the
    // first match.
    ASSERT_TRUE(requests.SetCurrentIndex("ct_id").ok());
    std::vector<std::string> found;
    ASSERT_TRUE(requests.Seek("=", {"000000001", "CT"}).ok());
    // Seek finds only the first match, so the loop walks on until a field differs. Among equal
    // keys the rows come in insertion order: 4_04 comes after 1_01 although its request is a day
    // earlier.
    while (!requests.NoMatch() && !requests.IsEOF() && requests.m_ct_id == "000000001" &&
           requests.m_exam_class == "CT") {
        found.push_back(requests.m_exam_no + "@" + requests.m_req_date_time->ToText());
        ASSERT_TRUE(requests.MoveNext().ok());
    }
    EXPECT_EQ(found, (std::vector<std::string>{"1_01@2026-12-14 08:00:00",
                                               "4_04@2026-12-13 08:00:00"}));

    CQuery1Record today(m_db);
    // The clause follows the column list, with ?1 bound from the values given. Three of the four
    // requests fall at or after the bound, and the descending order puts 3_03 first.
    ASSERT_TRUE(today.Open(platform::RecordSetType::Dynaset,
                           "WHERE req_date_time >= ?1 ORDER BY req_date_time DESC",
                           {SqlValue("2026-12-14 00:00:00")})
                    .ok());
    std::int64_t count = 0;
    ASSERT_TRUE(today.GetRecordCount(&count).ok());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(today.m_exam_no, "3_03");

    CQueryPatient search(m_db);
    // Joins the two tables by PatientID. Of the two studies, only P1's CT study passes, so exactly
    // one row comes back.
    ASSERT_TRUE(search.Open(platform::RecordSetType::Dynaset,
                            "WHERE patient.PatientID = study.PatientID AND Modality = ?1",
                            {SqlValue("CT")})
                    .ok());
    ASSERT_FALSE(search.IsEOF());
    EXPECT_EQ(search.m_Name + "/" + search.m_StudyUID + "/" + search.m_StudyDate->ToText(),
              "李四/1.1/2026-12-01 00:00:00");
    EXPECT_FALSE(search.Edit().ok()) << "a search over two tables is read-only";
    ASSERT_TRUE(search.MoveNext().ok());
    EXPECT_TRUE(search.IsEOF());
}

// A process of this test's own: forked, it waits for a file name on a pipe, opens
// that file, locks it as a living builder does, and holds it until it is killed.
class FileHolder {
public:
    // The child never returns from this constructor: it answers once on ready, then waits in
    // pause() until the destructor kills it, so it never runs further tests.
    FileHolder()
    {
        int go[2], ready[2];
        // If a pipe cannot be made, m_pid stays -1 and the test's ASSERT_GT on Pid() stops the
        // test.
        if (::pipe(go) != 0 || ::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // The buffer is zero-filled and the read stops one byte short of it, so the name
            // arrives without a NUL and is still terminated.
            char name[4096] = {};
            ssize_t got = ::read(go[0], name, sizeof name - 1);
            int fd = got > 0 ? ::open(name, O_RDONLY) : -1;
            // A non-blocking exclusive flock; the answer is 'y' only when the file opened and the
            // lock was taken.
            char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(go[0]);
        ::close(ready[1]);
        // The parent keeps the write end of go and the read end of ready; the ends it does not use
        // were closed above.
        m_go = go[1];
        m_ready = ready[0];
    }
    ~FileHolder()
    {
        // SIGKILL ends the child, which releases its lock, and waitpid reaps it.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_go);
        ::close(m_ready);
    }
    pid_t Pid() const { return m_pid; }
    // True once the process holds the file open.
    bool Hold(const std::string& file)
    {
        char answer = 0;
        // Blocks until the child answers, so the lock is already held when the caller goes on.
        return ::write(m_go, file.c_str(), file.size()) == ssize_t(file.size()) && ::read(m_ready, &answer, 1) == 1 &&
               answer == 'y';
    }

private:
    pid_t m_pid = -1;
    int m_go = -1, m_ready = -1;
};

// A start after a build of the database was killed halfway removes what that build
// left (".server.mdb.new-XXXXXX", no process holding it locked, and its journal)
// and makes the database; a build a living process holds, files of another name,
// and what is no regular file are kept.
TEST_F(ReportDatabaseTest, AStartRemovesWhatAnAbandonedBuildLeftAndNothingElse)
{
    namespace fs = std::filesystem;
    FileHolder holder;
    ASSERT_GT(holder.Pid(), 0);
    struct Case {
        std::string name;
        bool removed;
    };
    // Only a ".server.mdb.new-" name with six characters after the dash is removed, and its
    // -journal with it. A1b2C (five characters) and A1b2C3x (seven) stay, as do -wal, a journal
    // with no build beside it, and Held01 with its journal while the child holds Held01 locked.
    const std::vector<Case> cases{
        {".server.mdb.new-A1b2C3", true},
        {".server.mdb.new-A1b2C3-journal", true},
        {".server.mdb.new-Held01", false},
        {".server.mdb.new-Held01-journal", false},
        {".server.mdb.new-A1b2C3-wal", false},
        {".server.mdb.new-Alone1-journal", false},  // no build beside it to judge it by
        {".server.mdb.new-A1b2C", false},
        {".server.mdb.new-A1b2C3x", false},
        {".server.mdb.new-", false},
        {".other.mdb.new-A1b2C3", false},
        {"server.mdb.new-A1b2C3", false},
        {".server.mdb.new-A1b2C3.keep", false},
    };
    for (const Case& c : cases)
        std::ofstream(m_folder.File(c.name)) << "left";
    // Locked before the start, so Held01 counts as a living build.
    ASSERT_TRUE(holder.Hold(m_folder.File(".server.mdb.new-Held01")));
    const std::string folderNamed = ".server.mdb.new-Folder";
    // A folder with a matching name is not a regular file and must survive.
    fs::create_directory(m_folder.File(folderNamed));

    OpenFresh();
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(m_folder.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(m_folder.File(folderNamed)));
    // The start also makes the database itself, with empty tables.
    EXPECT_TRUE(m_db.TableExists("master_index"));
    EXPECT_EQ(Cli(Path(), "SELECT count(*) FROM master_index;"), "0\n");
}

}  // namespace
