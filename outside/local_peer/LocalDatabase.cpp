/*
 * Keeps the local peer's records in one SQLite database through platform::Database. Open must come
 * first: it opens or creates the file, runs the schema, whose statements all use IF NOT EXISTS,
 * and adds any send_request columns an older file lacks. Reads go through Query, which binds
 * values to a statement from m_db and returns every column as text, so the From helpers parse
 * numbers back by column position; StudyImagesWithStates and State read typed columns instead.
 * Writes are single parameterised Execute calls, most of them INSERT OR REPLACE, so storing a row
 * whose key already exists overwrites it.
 */
#include "outside/local_peer/LocalDatabase.h"

#include "platform/records/Statement.h"
#include "platform/records/ValueText.h"

#include <algorithm>
#include <filesystem>

namespace {

using platform::ValueText;

// Host rows are keyed by (name, dicom), so one name may be kept once as a DICOM node and once as a
// plain host; study_image.file is UNIQUE, so a file backs at most one image row.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS report_index (
  exam_no TEXT PRIMARY KEY NOT NULL, name TEXT, sex TEXT, birth TEXT, exam_date TEXT, report_date TEXT,
  physician TEXT, performed_by TEXT, file TEXT, studyuid TEXT, patient_id TEXT, lock TEXT);
CREATE INDEX IF NOT EXISTS report_index_patient ON report_index (patient_id);
CREATE TABLE IF NOT EXISTS study_image (
  image_uid TEXT PRIMARY KEY NOT NULL, study_uid TEXT NOT NULL, series_uid TEXT, file TEXT NOT NULL UNIQUE,
  study_date TEXT, instance_number INTEGER);
CREATE INDEX IF NOT EXISTS study_image_study ON study_image (study_uid);
CREATE TABLE IF NOT EXISTS presentation_state (
  image_uid TEXT PRIMARY KEY NOT NULL, overlay TEXT, zoom REAL, measure REAL, width INTEGER, level INTEGER,
  state INTEGER);
CREATE TABLE IF NOT EXISTS host (
  name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, dicom INTEGER NOT NULL,
  PRIMARY KEY (name, dicom));
CREATE TABLE IF NOT EXISTS send_request (
  id INTEGER PRIMARY KEY, host TEXT, address TEXT, port INTEGER, study_uid TEXT,
  asked TEXT DEFAULT (datetime('now', 'localtime')));
)";

// Columns of send_request added once sends were performed (older databases lack
// them; their recorded requests become waiting sends).
const char* const kSendColumns[][2] = {
    {"dicom", "INTEGER NOT NULL DEFAULT 0"},
    {"state", "TEXT NOT NULL DEFAULT 'waiting'"},
    {"sent", "INTEGER NOT NULL DEFAULT 0"},
    {"failed", "INTEGER NOT NULL DEFAULT 0"},
    {"finished", "TEXT"},
};

// c must hold at least twelve texts in kReportColumns order, which is also the field order of
// LocalReportRow.
LocalReportRow ReportFrom(const std::vector<std::string>& c)
{
    return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]};
}

// c is in kImageColumns order; the instance number arrives as text and goes through atol, so text
// that does not begin with a number becomes 0.
LocalImageRow ImageFrom(const std::vector<std::string>& c)
{
    return {c[0], c[1], c[2], c[3], c[4], static_cast<std::int32_t>(std::atol(c[5].c_str()))};
}

// This order is shared by ReportFrom and by the ?1 to ?12 bindings of StoreReport; changing one
// means changing all three.
const char* const kReportColumns =
    "exam_no, name, sex, birth, exam_date, report_date, physician, performed_by, file, studyuid, patient_id, lock";
const char* const kImageColumns = "image_uid, study_uid, series_uid, file, study_date, instance_number";

}  // namespace

platform::Status LocalDatabase::Open(const std::string& path)
{
    platform::Status status = std::filesystem::exists(path) ? m_db.Open(path) : m_db.Create(path);
    if (!status)
        return status;
    // The schema runs before the column check, which needs send_request to exist.
    if (status = m_db.Execute(kSchema); !status)
        return status;
    std::vector<std::string> columns;
    for (auto& row : Query("SELECT name FROM pragma_table_info('send_request')", {}))
        columns.push_back(row[0]);
    for (const auto& [name, definition] : kSendColumns)
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            if (status = m_db.Execute(std::string("ALTER TABLE send_request ADD COLUMN ") + name + " " + definition);
                !status)
                return status;
    return status;
}

// A statement that cannot be prepared or bound yields no rows, so callers such as HasImageFile and
// IsDicomHost read such a failure as no match.
std::vector<std::vector<std::string>> LocalDatabase::Query(const std::string& sql,
                                                           const std::vector<platform::SqlValue>& values)
{
    std::vector<std::vector<std::string>> rows;
    platform::Status error;
    // The statement is reset after stepping, so the next call with the same SQL text starts from
    // its first row.
    platform::Statement* statement = m_db.Cached(sql, &error);
    if (!statement || !statement->Bind(values))
        return rows;
    // Stepping stops at the first result that is not a row, so an error midway returns the rows
    // read up to it.
    while (statement->Step() == platform::Statement::StepResult::Row) {
        std::vector<std::string> row;
        for (int i = 0; i < statement->ColumnCount(); ++i)
            row.push_back(ValueText(statement->Column(i)));
        rows.push_back(std::move(row));
    }
    statement->Reset();
    return rows;
}

// INSERT OR REPLACE on exam_no: a second commit of the same examination replaces every column,
// including any sent empty.
platform::Status LocalDatabase::StoreReport(const LocalReportRow& r)
{
    return m_db.Execute(std::string("INSERT OR REPLACE INTO report_index (") + kReportColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                        {r.examNo, r.name, r.sex, r.birth, r.examDate, r.reportDate, r.physician, r.performedBy,
                         r.file, r.studyUid, r.patientId, r.lock});
}

std::vector<std::pair<std::string, std::string>> LocalDatabase::Patients()
{
    std::vector<std::pair<std::string, std::string>> patients;
    // Grouping by patient_id with HAVING rowid = max(rowid) keeps each patient's most recently
    // inserted row, so the name is that of the latest stored report; a replaced report is
    // reinserted and so counts as latest. Rows with an empty patient ID are left out.
    for (auto& row : Query("SELECT patient_id, name FROM report_index WHERE patient_id <> '' "
                           "GROUP BY patient_id HAVING rowid = max(rowid) ORDER BY patient_id",
                           {}))
        patients.emplace_back(row[0], row[1]);
    return patients;
}

std::vector<LocalReportRow> LocalDatabase::ReportsOf(const std::string& patientId)
{
    std::vector<LocalReportRow> reports;
    // Report dates are compared as text, with the examination number breaking ties.
    for (auto& row : Query(std::string("SELECT ") + kReportColumns +
                               " FROM report_index WHERE patient_id = ?1 ORDER BY report_date, exam_no",
                           {patientId}))
        reports.push_back(ReportFrom(row));
    return reports;
}

std::optional<LocalReportRow> LocalDatabase::Report(const std::string& examNo)
{
    auto rows = Query(std::string("SELECT ") + kReportColumns + " FROM report_index WHERE exam_no = ?1", {examNo});
    if (rows.empty())
        return std::nullopt;
    return ReportFrom(rows[0]);
}

platform::Status LocalDatabase::DeleteReport(const std::string& examNo)
{
    return m_db.Execute("DELETE FROM report_index WHERE exam_no = ?1", {examNo});
}

// A conflict on image_uid or on the unique file column replaces the row holding it, so indexing a
// file again, or a new file carrying a known UID, leaves one row.
platform::Status LocalDatabase::StoreImage(const LocalImageRow& r)
{
    return m_db.Execute(std::string("INSERT OR REPLACE INTO study_image (") + kImageColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        {r.imageUid, r.studyUid, r.seriesUid, r.file, r.studyDate, std::int64_t{r.instanceNumber}});
}

bool LocalDatabase::HasImageFile(const std::string& file)
{
    // Matches the path string exactly as stored, so the same file reached through another spelling
    // of its path counts as not indexed.
    return !Query("SELECT 1 FROM study_image WHERE file = ?1", {file}).empty();
}

std::vector<LocalImageRow> LocalDatabase::StudyImages(const std::string& studyUid)
{
    std::vector<LocalImageRow> images;
    for (auto& [image, state] : StudyImagesWithStates(studyUid))
        images.push_back(std::move(image));
    return images;
}

std::vector<std::pair<LocalImageRow, std::optional<PresentationStateRow>>> LocalDatabase::StudyImagesWithStates(
    const std::string& studyUid)
{
    // One query in instance order; the series order (by their lowest instance
    // number, which is where each series first appears) is made here.
    platform::Status error;
    // The LEFT JOIN keeps images without a presentation state, whose s columns are then NULL;
    // s.image_uid is the state table's non-null key, so a NULL in column 6 marks exactly those
    // images.
    platform::Statement* statement = m_db.Cached(
        "SELECT i.image_uid, i.study_uid, i.series_uid, i.file, i.study_date, i.instance_number, s.image_uid, "
        "s.overlay, s.zoom, s.measure, s.width, s.level, s.state FROM study_image AS i LEFT JOIN presentation_state "
        "AS s ON s.image_uid = i.image_uid WHERE i.study_uid = ?1 ORDER BY i.instance_number, i.image_uid",
        &error);
    std::vector<std::pair<LocalImageRow, std::optional<PresentationStateRow>>> rows;
    if (!statement || !statement->Bind({studyUid}))
        return rows;
    // For zoom and measure: a stored integer is widened to double; NULL or text gives 0.0.
    auto real = [statement](int i) {
        const platform::SqlValue v = statement->Column(i);
        if (const auto* d = std::get_if<double>(&v))
            return *d;
        if (const auto* n = std::get_if<std::int64_t>(&v))
            return double(*n);
        return 0.0;
    };
    // Integers are narrowed to 32 bits by the cast; NULL, real or text gives 0, so an image with
    // no instance number reads 0.
    auto whole = [statement](int i) {
        const platform::SqlValue v = statement->Column(i);
        const auto* n = std::get_if<std::int64_t>(&v);
        return n ? static_cast<std::int32_t>(*n) : 0;
    };
    while (statement->Step() == platform::Statement::StepResult::Row) {
        auto text = [&](int i) { return ValueText(statement->Column(i)); };
        LocalImageRow image{text(0), text(1), text(2), text(3), text(4), whole(5)};
        std::optional<PresentationStateRow> state;
        if (!platform::IsNull(statement->Column(6)))
            state = PresentationStateRow{text(6), text(7), real(8), real(9), whole(10), whole(11), whole(12)};
        rows.emplace_back(std::move(image), std::move(state));
    }
    statement->Reset();
    // Series in order of first appearance; as rows come in instance order, that is the order of
    // each series' lowest instance number, ties going by image_uid.
    std::vector<std::string> series;
    for (const auto& row : rows)
        if (std::find(series.begin(), series.end(), row.first.seriesUid) == series.end())
            series.push_back(row.first.seriesUid);
    // stable_sort keeps the instance order inside each series. Example: instances 1 in A, 2 in B,
    // 3 in A give series A, B and the result A1, A3, B2.
    std::stable_sort(rows.begin(), rows.end(), [&series](const auto& a, const auto& b) {
        return std::find(series.begin(), series.end(), a.first.seriesUid) <
               std::find(series.begin(), series.end(), b.first.seriesUid);
    });
    return rows;
}

std::optional<LocalImageRow> LocalDatabase::Image(const std::string& imageUid)
{
    auto rows = Query(std::string("SELECT ") + kImageColumns + " FROM study_image WHERE image_uid = ?1", {imageUid});
    if (rows.empty())
        return std::nullopt;
    return ImageFrom(rows[0]);
}

platform::Status LocalDatabase::DeleteImage(const std::string& imageUid)
{
    // Both deletes share one transaction, which is committed only when both succeed.
    platform::Transaction transaction(m_db);
    platform::Status status = m_db.Execute("DELETE FROM study_image WHERE image_uid = ?1", {imageUid});
    if (status)
        status = m_db.Execute("DELETE FROM presentation_state WHERE image_uid = ?1", {imageUid});
    if (status)
        status = transaction.Commit();
    return status;
}

platform::Status LocalDatabase::StoreState(const PresentationStateRow& r)
{
    // Keyed on image_uid: storing a state again for an image replaces the earlier one.
    return m_db.Execute("INSERT OR REPLACE INTO presentation_state (image_uid, overlay, zoom, measure, width, level, "
                        "state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        {r.imageUid, r.overlay, r.zoom, r.measure, std::int64_t{r.width}, std::int64_t{r.level},
                         std::int64_t{r.state}});
}

// Same column rules as StudyImagesWithStates; no row, or a statement that cannot be prepared or
// bound, gives nullopt.
std::optional<PresentationStateRow> LocalDatabase::State(const std::string& imageUid)
{
    platform::Status error;
    platform::Statement* statement = m_db.Cached(
        "SELECT image_uid, overlay, zoom, measure, width, level, state FROM presentation_state WHERE image_uid = ?1",
        &error);
    if (!statement || !statement->Bind({imageUid}))
        return std::nullopt;
    std::optional<PresentationStateRow> row;
    if (statement->Step() == platform::Statement::StepResult::Row) {
        auto real = [statement](int i) {
            const platform::SqlValue v = statement->Column(i);
            if (const auto* d = std::get_if<double>(&v))
                return *d;
            if (const auto* n = std::get_if<std::int64_t>(&v))
                return double(*n);
            return 0.0;
        };
        auto whole = [statement](int i) {
            const platform::SqlValue v = statement->Column(i);
            const auto* n = std::get_if<std::int64_t>(&v);
            return n ? static_cast<std::int32_t>(*n) : 0;
        };
        row = PresentationStateRow{ValueText(statement->Column(0)), ValueText(statement->Column(1)), real(2), real(3),
                                   whole(4), whole(5), whole(6)};
    }
    statement->Reset();
    return row;
}

platform::Status LocalDatabase::StoreHost(const HostRow& r)
{
    // Storing a host again with the same name and mode replaces its address and port.
    return m_db.Execute("INSERT OR REPLACE INTO host (name, address, port, dicom) VALUES (?1, ?2, ?3, ?4)",
                        {r.name, r.address, std::int64_t{r.port}, std::int64_t{r.dicom ? 1 : 0}});
}

std::vector<HostRow> LocalDatabase::Hosts(bool dicom)
{
    std::vector<HostRow> hosts;
    // rowid order is insertion order, and a host stored again moves to the end because REPLACE
    // reinserts it; the port is parsed back from text with atol.
    for (auto& row : Query("SELECT name, address, port FROM host WHERE dicom = ?1 ORDER BY rowid",
                           {std::int64_t{dicom ? 1 : 0}}))
        hosts.push_back({row[0], row[1], static_cast<std::int32_t>(std::atol(row[2].c_str())), dicom});
    return hosts;
}

platform::Status LocalDatabase::RecordSend(const HostRow& d, const std::string& studyUid)
{
    // state, sent and failed take their column defaults ('waiting', 0, 0) and asked the local time
    // of insertion.
    return m_db.Execute(
        "INSERT INTO send_request (host, address, port, study_uid, dicom) VALUES (?1, ?2, ?3, ?4, ?5)",
        {d.name, d.address, std::int64_t{d.port}, studyUid, std::int64_t{d.dicom ? 1 : 0}});
}

bool LocalDatabase::IsDicomHost(const std::string& name, const std::string& address, std::int32_t port)
{
    // Name, address and port must all match a row with dicom = 1; any other host, or a failed
    // query, gives false.
    return !Query("SELECT 1 FROM host WHERE dicom = 1 AND name = ?1 AND address = ?2 AND port = ?3",
                  {name, address, std::int64_t{port}})
                .empty();
}

std::optional<SendRequestRow> LocalDatabase::NextWaitingSend()
{
    // Lowest id first, that is the oldest recorded send; the same request keeps coming back until
    // FinishSend moves it out of 'waiting'.
    auto rows = Query("SELECT id, host, address, port, dicom, study_uid FROM send_request WHERE state = 'waiting' "
                      "ORDER BY id LIMIT 1",
                      {});
    if (rows.empty())
        return std::nullopt;
    const auto& c = rows.front();
    // The dicom column arrives as text: only "1" means DICOM mode.
    return SendRequestRow{std::atoll(c[0].c_str()),
                          {c[1], c[2], static_cast<std::int32_t>(std::atol(c[3].c_str())), c[4] == "1"},
                          c[5]};
}

platform::Status LocalDatabase::FinishSend(std::int64_t id, bool done, int sent, int failed)
{
    return m_db.Execute("UPDATE send_request SET state = ?2, sent = ?3, failed = ?4, "
                        "finished = datetime('now', 'localtime') WHERE id = ?1",
                        {id, std::string(done ? "done" : "failed"), std::int64_t{sent}, std::int64_t{failed}});
}
