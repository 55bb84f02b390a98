/*
 * Turns a session's non-empty study criteria into bound SQL conditions and answers the matching
 * patient-and-study rows in slices bounded by time. BuildStudySearchQuery makes the conditions
 * once. Each StudySearchRun::Continue call then uses FetchChunk to queue rows, from either one
 * keyed query or one range of study rowids at a time. It sends each queued row with its series and
 * image counts until it reaches the row limit, the last rowid, a failure or the deadline. The
 * first call sends the begin reply and fixes the highest rowid to walk to. Finish logs any failure
 * and sends the total.
 */
#include "report_server/sessions/StudySearch.h"

#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/RequestDates.h"

using platform::SqlValue;
using platform::Statement;
using platform::Status;
using namespace link_commands;

namespace {

enum class Match { Equals, Contains, SameDay };

struct Criterion {
    int code;            // field of the study information record
    const char* column;  // qualified column it narrows
    Match match;
};

// The criteria are walked in this order, so the conditions and their ?N values follow it. SameDay
// compares the first ten characters of the stored date with the typed date in ISO form.
const Criterion kCriteria[] = {
    {StudyInfoRecord::PatientID, "p.PatientID", Match::Equals},
    {StudyInfoRecord::StudyDate, "s.StudyDate", Match::SameDay},
    {StudyInfoRecord::StudyDescription, "s.Description", Match::Contains},
    {StudyInfoRecord::BodyPart, "s.BodyPart", Match::Contains},
    {StudyInfoRecord::ExamMothed, "s.ExamMothed", Match::Contains},
    {StudyInfoRecord::ExamTech, "s.ExamTech", Match::Contains},
    {StudyInfoRecord::ExamType, "s.ExamType", Match::Contains},
    {StudyInfoRecord::StudyUID, "s.StudyUID", Match::Equals},
    {StudyInfoRecord::StudyID, "s.StudyID", Match::Equals},
    {StudyInfoRecord::Name, "p.Name", Match::Contains},
    {StudyInfoRecord::Sex, "p.Sex", Match::Equals},
    {StudyInfoRecord::Birth, "p.Birth", Match::Equals},
    {StudyInfoRecord::Tel, "p.Tel", Match::Contains},
    {StudyInfoRecord::Address, "p.Address", Match::Contains},
};

// A LIKE pattern that finds text anywhere, with the pattern's own characters
// (and the escape character) taken literally.
std::string ContainsPattern(const std::string& text)
{
    // For example "5%_a" becomes "%5\%\_a%", which the query's ESCAPE '\' clause reads as that
    // literal text anywhere in the column.
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

std::string TextOf(const SqlValue& value)
{
    // Text comes back as it is and integers as decimal text; any other kind of value reads as
    // empty.
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return {};
}

std::string SlashDateOf(const SqlValue& value)
{
    return SlashDate(platform::DateTime::FromText(TextOf(value)));
}

// Runs a one-number query; *count keeps its value when it fails.
Status CountRows(platform::Database& db, const char* sql, const std::string& key, std::int32_t* count)
{
    Status status;
    Statement* statement = db.Cached(sql, &status);
    if (!statement)
        return status;
    if (!(status = statement->Bind({key})))
        return status;
    Statement::StepResult step = statement->Step();
    // With no row, the count keeps its value; a result that is not an integer counts as 0.
    if (step == Statement::StepResult::Row) {
        const SqlValue value = statement->Column(0);
        const auto* number = std::get_if<std::int64_t>(&value);
        *count = number ? static_cast<std::int32_t>(*number) : 0;
    }
    status = step == Statement::StepResult::Error ? statement->LastError() : Status::Ok();
    // The statement is reset after each run, failed or not, so the cached statement can be bound
    // again for the next study.
    statement->Reset();
    return status;
}

}  // namespace

StudySearchQuery BuildStudySearchQuery(const CClientSession& session)
{
    StudySearchQuery query;
    std::vector<std::string> conditions;
    // Each appended value gets the next 1-based placeholder (the first ?1, the third ?3), so the
    // SQL text and the values stay in step.
    auto bind = [&query](SqlValue value) {
        query.values.push_back(std::move(value));
        return "?" + std::to_string(query.values.size());
    };
    for (const Criterion& criterion : kCriteria) {
        const std::string gbk = session.studyInfo.Field(criterion.code);
        if (gbk.empty())
            continue;
        // Bytes that are no GBK character are part of the criterion, not dropped.
        const std::string text = platform::GbkToUtf8(gbk).value_or(platform::GbkToUtf8Replacing(gbk));
        switch (criterion.match) {
        case Match::Equals:
            conditions.push_back(std::string(criterion.column) + " = " + bind(text));
            // Both are found through their indexes.
            if (criterion.code == StudyInfoRecord::StudyUID || criterion.code == StudyInfoRecord::PatientID)
                query.byKey = true;
            break;
        case Match::Contains:
            conditions.push_back(std::string(criterion.column) + " LIKE " + bind(ContainsPattern(text)) +
                                 " ESCAPE '\\'");
            break;
        case Match::SameDay:
            conditions.push_back("substr(" + std::string(criterion.column) + ", 1, 10) = " +
                                 bind(ReadTypedDate(text, ShortYear::AddCentury).IsoText()));
            break;
        }
    }
    if (!session.searchFrom.empty()) {
        const CalendarDate from = ReadTypedDate(session.searchFrom, ShortYear::AddCentury);
        const std::string day = "substr(s.StudyDate, 1, 10)";
        // The upper bound is used only when the to-date is later than the from-date. A to-date
        // that is empty, the same day or earlier leaves only the lower bound, so a range whose two
        // ends are the same day finds every study from that day on.
        if (!session.searchTo.empty() && ReadTypedDate(session.searchTo, ShortYear::AddCentury) > from) {
            const CalendarDate to = ReadTypedDate(session.searchTo, ShortYear::AddCentury);
            conditions.push_back(day + " >= " + bind(from.IsoText()) + " AND " + day + " <= " + bind(to.IsoText()));
        } else {
            conditions.push_back(day + " >= " + bind(from.IsoText()));
        }
    }
    // The conditions are joined with AND; with no criteria the SQL stays empty.
    for (std::size_t i = 0; i < conditions.size(); ++i)
        query.sql += (i == 0 ? "" : " AND ") + conditions[i];
    return query;
}

StudySearchRun::StudySearchRun(SessionRecordSets& sets, const CClientSession& session)
    : m_sets(sets), m_query(BuildStudySearchQuery(session))
{
}

bool StudySearchRun::FetchChunk()
{
    platform::Database& db = m_sets.Database();
    // A chunk of studies by rowid, looked at study first; or, by key, all at once.
    const std::string select =
        "SELECT p.PatientID, p.Name, p.Sex, p.Birth, p.Tel, p.Address, s.StudyUID, s.StudyID, "
        "s.ExamType, s.BodyPart, s.ExamMothed, s.ExamTech, s.StudyDate, s.Modality, s.KeyImage, "
        "s.Description FROM ";
    // This is a copy, so the query's own values stay as built for the next chunk.
    std::vector<SqlValue> values = m_query.values;
    const std::string n = std::to_string(values.size());
    std::string sql;
    // A keyed search is a single query: m_next jumps to m_last, so Continue fetches no further
    // chunk.
    if (m_query.byKey) {
        sql = select + "patient AS p JOIN study AS s ON p.PatientID = s.PatientID" +
              (m_query.sql.empty() ? "" : " WHERE " + m_query.sql);
        m_next = m_last;
    } else {
        // CROSS JOIN keeps study as the outer table in SQLite, so the rowid range narrows the
        // walk. The range placeholders follow the criteria's: with three criteria values, the
        // range is ?4 and ?5 and the limit is ?6.
        sql = select + "study AS s CROSS JOIN patient AS p ON p.PatientID = s.PatientID WHERE " +
              (m_query.sql.empty() ? "" : m_query.sql + " AND ") + "s.rowid > ?" + std::to_string(values.size() + 1) +
              " AND s.rowid <= ?" + std::to_string(values.size() + 2);
        values.resize(values.size() + 2);
        // The range is (m_next, m_next + 5000]: starting from 0, the first chunk covers rowids 1
        // to 5000 and the next covers 5001 to 10000.
        values[values.size() - 2].emplace<std::int64_t>(m_next);
        values.back().emplace<std::int64_t>(m_next + kStudySearchChunk);
        m_next += kStudySearchChunk;
    }
    // The limit is what is left of kStudySearchRowLimit, so the rows of all chunks together never
    // pass it; after 2000 rows are found, a chunk returns at most one.
    values.emplace_back().emplace<std::int64_t>(kStudySearchRowLimit - m_found);
    sql += " LIMIT ?" + std::to_string(values.size());
    Statement* statement = db.Cached(sql, &m_status);
    if (!statement || !(m_status = statement->Bind(values)))
        return false;
    for (;;) {
        const Statement::StepResult step = statement->Step();
        // An error ends the loop just as the end of the rows does; rows already read stay queued.
        if (step == Statement::StepResult::Error)
            m_status = statement->LastError();
        if (step != Statement::StepResult::Row)
            break;
        auto column = [statement](int index) { return TextOf(statement->Column(index)); };
        // The name (1001) goes out before the patient ID (1000), and the modality (1016) before
        // the date, which is sent with slashes; the study UID is kept for the counts.
        m_rows.push_back({{{1001, column(1)}, {1000, column(0)}, {1002, column(2)}, {1003, column(3)},
                           {1004, column(4)}, {1005, column(5)}, {1006, column(6)}, {1007, column(7)},
                           {1008, column(8)}, {1009, column(9)}, {1010, column(10)}, {1011, column(11)},
                           {1016, column(13)}, {1012, SlashDateOf(statement->Column(12))}, {1013, column(14)},
                           {1014, column(15)}},
                          column(6)});
        ++m_found;
    }
    // The reset leaves no read open once the chunk is read.
    statement->Reset();
    return m_status.ok();
}

bool StudySearchRun::Continue(SessionReply& reply, std::chrono::steady_clock::time_point until)
{
    platform::Database& db = m_sets.Database();
    // Only the first call sends the begin reply and fixes m_last. An empty table gives no integer,
    // leaves m_last at 0, and the loop below ends at once.
    if (!m_begun) {
        m_begun = true;
        reply.Long(CMD_SEARCH_BEGIN, 0);
        Statement* last = db.Cached("SELECT max(rowid) FROM study", &m_status);
        if (last && last->Step() == Statement::StepResult::Row) {
            const SqlValue value = last->Column(0);
            if (const auto* id = std::get_if<std::int64_t>(&value))
                m_last = *id;
        } else if (last) {
            m_status = last->LastError();
        }
        if (last)
            last->Reset();
    }
    while (m_status) {
        if (m_rows.empty()) {
            // With nothing queued, the walk stops at the row limit, once m_next reaches m_last
            // (with m_last at 12000, after the chunk ending at 15000), or when a fetch fails.
            if (m_found >= kStudySearchRowLimit || m_next >= m_last || !FetchChunk())
                break;
            // Only an empty chunk checks the deadline here, so a run of chunks without matches
            // still yields to other clients.
            if (m_rows.empty() && std::chrono::steady_clock::now() >= until)
                return false;  // a chunk without matches
            continue;
        }
        const Row row = std::move(m_rows.front());
        m_rows.pop_front();
        for (const auto& [code, text] : row.fields)
            reply.Text(code, text);
        std::int32_t series = 0;
        std::int32_t images = 0;
        // When a count fails, the row still goes out with the counts reached so far, but it is not
        // counted as sent, and the failure ends the loop.
        m_status = CountRows(db, "SELECT COUNT(*) FROM series WHERE StudyUID = ?1", row.studyUid, &series);
        if (m_status)
            m_status = CountRows(db,
                                 "SELECT COUNT(*) FROM image WHERE SerInsUID IN "
                                 "(SELECT SerInsUID FROM series WHERE StudyUID = ?1)",
                                 row.studyUid, &images);
        reply.Long(CMD_SEARCH_SERIES_COUNT, series);
        // Only a refused image-count reply stops the run; the results of the earlier replies are
        // not checked.
        if (!reply.Long(CMD_SEARCH_IMAGE_COUNT, images))
            break;  // the client is gone
        if (m_status)
            ++m_sent;
        // Each row goes out whole before the deadline is checked; rows still queued wait for the
        // next call.
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
    Finish(reply);
    return true;
}

void StudySearchRun::Finish(SessionReply& reply)
{
    // The total counts only the rows whose counts both succeeded.
    if (!m_status)
        LOG_ERROR("study search: " << m_status.text());
    reply.Long(CMD_SEARCH_TOTAL, m_sent);
}

int RunStudySearch(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return -1;
    StudySearchRun run(sets, session);
    // Under the latest possible deadline, Continue returns only when the search is over, so one
    // call does the whole search.
    while (!run.Continue(reply, std::chrono::steady_clock::time_point::max())) {
    }
    return run.Sent();
}
