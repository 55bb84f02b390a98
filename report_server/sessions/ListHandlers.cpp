#include "report_server/sessions/ListHandlers.h"

#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/records/ValueText.h"

#include <optional>
#include <string>
#include <vector>

using platform::Status;
using namespace link_commands;

namespace {

void LogFailure(const char* what, const Status& status)
{
    LOG_ERROR(what << ": " << status.text());
}

Status SeekOne(platform::RecordSet& set, const std::vector<std::string>& keys, bool* found)
{
    Status status = set.Seek("=", keys);
    *found = status && !set.NoMatch();
    return status;
}

// The condition a request's report puts on its place in the list, as SQL over
// master_index: the worklist takes requests without a report, the reported list
// those whose report (the first of its number) is in state "0". Tested in the
// window's query, so no request of the window costs a seek of report_index.
std::string ReportCondition(DayList list)
{
    switch (list) {
    case DayList::Worklist:
        return " AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no IS master_index.exam_no)";
    case DayList::Reported:
        return " AND (SELECT r.result_status FROM report_index AS r WHERE r.exam_no IS master_index.exam_no"
               " ORDER BY r.rowid LIMIT 1) = '0'";
    case DayList::WithoutImages:
        break;
    }
    return {};
}

// The day of a stored request time; a value that is not a date (logged) or none
// gives an empty day.
std::string DayOf(const platform::SqlValue& value)
{
    std::optional<platform::DateTime> time;
    if (const auto* text = std::get_if<std::string>(&value))
        time = platform::DateTime::FromText(*text);
    if (!time && !platform::IsNull(value))
        LOG_WARNING("master_index: value of column req_date_time is not of its type");
    return SlashDate(time);
}

// A stored value as the text a reply carries: a text as it is (not copied), any
// other value written into scratch.
const std::string& ReplyText(const platform::SqlValue& value, std::string& scratch)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    scratch = platform::ValueText(value);
    return scratch;
}

// The query of a named day list: the requests of the class in the window that
// the list takes, found through the class-and-time index and listed in the order
// they were entered, each with the name of its patient, the first patient row
// with the same ID (both without one alike), as a seek of patient_index by ID
// finds it. Made once for each list.
const std::string& NamedListSql(DayList list)
{
    const auto make = [](DayList which) {
        return "SELECT master_index.exam_no, master_index.req_date_time, p.rowid IS NOT NULL, p.Name "
               "FROM master_index LEFT JOIN patient_index AS p ON p.rowid = "
               "(SELECT q.rowid FROM patient_index AS q WHERE q.PatientID IS master_index.PatientID "
               "ORDER BY q.rowid LIMIT 1) "
               "WHERE master_index.exam_class = ?1 AND master_index.req_date_time >= ?2 "
               "AND master_index.req_date_time <= ?3" +
               ReportCondition(which) + " ORDER BY master_index.rowid";
    };
    static const std::string worklist = make(DayList::Worklist);
    static const std::string reported = make(DayList::Reported);
    return list == DayList::Worklist ? worklist : reported;
}

// Replies the rows of the worklist or the reported list as its query gives them.
// The statement is prepared once per connection; replies are only queued, so
// nothing asks for it again while it walks. A failure ends the walk.
Status WalkNamedList(SessionRecordSets& sets, const CClientSession& session, DayList list,
                     const CalendarDate& today, SessionReply& reply)
{
    const DayWindow dates = MakeDayWindow(session.dateText, session.daySpan, today);
    Status status;
    platform::Statement* query = sets.Database().Cached(NamedListSql(list), &status);
    if (!query || !(status = query->Bind({session.examClass, dates.LowerText(), dates.UpperText()})))
        return status;
    const bool worklist = list == DayList::Worklist;
    const std::int32_t examCode = worklist ? CMD_WORKLIST_ROW_EXAM_NO : CMD_REPORTED_LIST_ROW_EXAM_NO;
    const std::int32_t nameCode = worklist ? CMD_WORKLIST_ROW_NAME : CMD_REPORTED_LIST_ROW_NAME;
    const std::int32_t dateCode = worklist ? CMD_WORKLIST_ROW_DATE : CMD_REPORTED_LIST_ROW_DATE;
    const platform::SqlValue patientFound(std::int64_t{1});
    std::string scratch;
    platform::Statement::StepResult step;
    while ((step = query->Step()) == platform::Statement::StepResult::Row) {
        reply.Text(examCode, ReplyText(query->Column(0), scratch));
        if (query->Column(2) == patientFound)
            reply.Text(nameCode, ReplyText(query->Column(3), scratch));
        reply.Text(dateCode, DayOf(query->Column(1)));
    }
    status = step == platform::Statement::StepResult::Error ? query->LastError() : Status::Ok();
    query->Reset();
    return status;
}

// Replies the rows of the list of requests without images; a failure ends the walk.
Status WalkUnimagedList(SessionRecordSets& sets, const CClientSession& session, const CalendarDate& today,
                        SessionReply& reply)
{
    Status status = sets.Ready(sets.patients, "PatientID");
    if (status)
        status = sets.Ready(sets.requests, "exam_no");
    if (!status)
        return status;

    // Found through the class-and-time index; listed in the table's order, as
    // before that index existed.
    const DayWindow dates = MakeDayWindow(session.dateText, session.daySpan, today);
    const std::string window = "WHERE exam_class = ?1 AND req_date_time >= ?2 AND req_date_time <= ?3";
    const std::vector<platform::SqlValue> bounds{session.examClass, dates.LowerText(), dates.UpperText()};
    CQuery1Record rows(sets.Database());
    status = rows.Open(platform::RecordSetType::Dynaset, window + " ORDER BY rowid", bounds);
    for (; status && !rows.IsEOF(); status = rows.MoveNext()) {
        if (!rows.m_STUDYUID.empty())
            continue;
        bool patientFound = false;
        if (!(status = SeekOne(sets.patients, {rows.m_PatientID}, &patientFound)))
            break;
        const CPatientRecord& p = sets.patients;
        if (patientFound) {
            reply.Text(CMD_UNIMAGED_LIST_ROW_PATIENT_ID, p.m_PatientID);
            reply.Text(CMD_UNIMAGED_LIST_ROW_NAME, p.m_Name);
            reply.Text(CMD_UNIMAGED_LIST_ROW_SEX, p.m_Sex);
            reply.Text(CMD_UNIMAGED_LIST_ROW_BIRTH, p.m_Birth);
        }
        reply.Text(CMD_UNIMAGED_LIST_ROW_EXAM_NO, rows.m_exam_no);
        bool requestFound = false;
        if (!(status = SeekOne(sets.requests, {rows.m_exam_no}, &requestFound)))
            break;
        if (requestFound)
            reply.Text(CMD_UNIMAGED_LIST_ROW_DEPT, sets.requests.m_req_dept);
    }
    return status;
}

}  // namespace

void RunDayList(SessionRecordSets& sets, const CClientSession& session, DayList list,
                const CalendarDate& today, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return;
    const Status status = list == DayList::WithoutImages ? WalkUnimagedList(sets, session, today, reply)
                                                         : WalkNamedList(sets, session, list, today, reply);
    if (!status)
        LogFailure("day list", status);
    reply.Text(static_cast<std::int32_t>(list));
}

void ListStudyPatientExams(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    auto walk = [&]() -> Status {
        CQuery1Record study(sets.Database());
        Status status = study.Open(platform::RecordSetType::Dynaset, "WHERE STUDYUID = ?1", {session.studyUid});
        if (!status || study.IsEOF())
            return status;
        const std::string patientId = study.m_PatientID;
        if (!(status = sets.Ready(sets.requests, "PatientID")) || !(status = sets.Ready(sets.patients, "PatientID")) ||
            !(status = sets.Ready(sets.reports, "exam_no")))
            return status;
        bool requestFound = false;
        bool patientFound = false;
        if (!(status = SeekOne(sets.requests, {patientId}, &requestFound)) ||
            !(status = SeekOne(sets.patients, {patientId}, &patientFound)))
            return status;
        if (!requestFound || !patientFound)
            return status;
        CExamMaster& r = sets.requests;
        for (; status && !r.IsEOF() && r.m_PatientID == patientId; status = r.MoveNext()) {
            bool reportFound = false;
            if (!(status = SeekOne(sets.reports, {r.m_exam_no}, &reportFound)))
                break;
            if (!reportFound || sets.reports.m_result_status == "0")
                continue;
            reply.Text(CMD_STUDY_EXAMS_ROW_EXAM_NO, r.m_exam_no);
            reply.Text(CMD_STUDY_EXAMS_ROW_NAME, sets.patients.m_Name);
            reply.Text(CMD_STUDY_EXAMS_ROW_DATE, SlashDate(r.m_req_date_time));
        }
        return status;
    };
    if (sets.DatabaseOpen()) {
        if (Status status = walk(); !status)
            LogFailure("examinations of a study's patient", status);
    }
    reply.Text(CMD_STUDY_EXAMS_RUN);
}

void LookUpRequest(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return;
    Status status = sets.Ready(sets.patients, "PatientID");
    if (status)
        status = sets.Ready(sets.requests, "ct_id");
    bool requestFound = false;
    if (status)
        status = SeekOne(sets.requests, {session.examNo, session.examClass}, &requestFound);
    if (!status) {
        // A failed lookup counts as not found.
        LogFailure("request lookup", status);
        requestFound = false;
    }
    reply.Text(CMD_CTID_LOOKUP_BEGIN);
    if (!requestFound) {
        reply.Text(CMD_CTID_LOOKUP_RUN, session.studyUid);
        return;
    }
    CExamMaster& r = sets.requests;
    bool patientFound = false;
    if (status = SeekOne(sets.patients, {r.m_PatientID}, &patientFound); !status)
        LogFailure("request lookup (patient)", status);
    if (patientFound) {
        const CPatientRecord& p = sets.patients;
        reply.Text(CMD_CTID_LOOKUP_CT_ID, p.m_PatientID);
        reply.Text(CMD_CTID_LOOKUP_EXAM_CLASS, p.m_Name);
        reply.Text(CMD_CTID_LOOKUP_STUDYUID, p.m_Sex);
        reply.Text(CMD_CTID_LOOKUP_BEGIN + 4, p.m_Birth);
        reply.Text(CMD_CTID_LOOKUP_BEGIN + 6, p.m_Tel);
        reply.Text(CMD_CTID_LOOKUP_BEGIN + 5, p.m_Address);
        reply.Text(CMD_CTID_LOOKUP_BEGIN + 7, p.m_zip_code);
        reply.Text(CMD_CTID_LOOKUP_BEGIN + 8, r.m_exam_no);
    }
    reply.Text(CMD_CTID_LOOKUP_RUN, session.studyUid);
    if (session.studyUid.empty() || session.studyUid == r.m_STUDYUID)
        return;
    status = r.Edit();
    if (status) {
        r.m_STUDYUID = session.studyUid;
        if (!(status = r.Update()))
            r.CancelUpdate();
    }
    if (!status)
        LogFailure("attaching a study to a request", status);
}
