/*
 * Answers three list commands from the report database. Each walk readies the record sets it needs
 * on the index a later Seek will use, then sends its rows as numbered text replies. It returns the
 * first failing Status, which the public function logs before sending its closing reply. SeekOne
 * here takes several key parts, so a composite index such as ct_id's can be sought.
 */
#include "report_server/sessions/ListHandlers.h"

#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"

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
    // found is false when the seek fails as well as when no row matches.
    Status status = set.Seek("=", keys);
    *found = status && !set.NoMatch();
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
    // ?1 to ?3 are bound in order from bounds: the class, then the window's lower and upper
    // request times.
    const std::string window = "WHERE exam_class = ?1 AND req_date_time >= ?2 AND req_date_time <= ?3";
    const std::vector<platform::SqlValue> bounds{session.examClass, dates.LowerText(), dates.UpperText()};
    CQuery1Record rows(sets.Database());
    status = rows.Open(platform::RecordSetType::Dynaset, window + " ORDER BY rowid", bounds);
    for (; status && !rows.IsEOF(); status = rows.MoveNext()) {
        // A request that already has a study UID has images and is left out.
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
        // exam_no is sent for every listed request, even one whose patient is missing.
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

void ListRequestsWithoutImages(SessionRecordSets& sets, const CClientSession& session, const CalendarDate& today,
                               SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return;
    if (const Status status = WalkUnimagedList(sets, session, today, reply); !status)
        LogFailure("day list", status);
    reply.Text(static_cast<std::int32_t>(DayList::WithoutImages));
}

void ListStudyPatientExams(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    auto walk = [&]() -> Status {
        CQuery1Record study(sets.Database());
        Status status = study.Open(platform::RecordSetType::Dynaset, "WHERE STUDYUID = ?1", {session.studyUid});
        // When no request carries the study UID, nothing is listed and only the closing reply goes
        // out.
        if (!status || study.IsEOF())
            return status;
        const std::string patientId = study.m_PatientID;
        // requests is readied on the PatientID index so the seek below lands on the patient's
        // first request and the walk can go on in index order.
        if (!(status = sets.Ready(sets.requests, "PatientID")) || !(status = sets.Ready(sets.patients, "PatientID")) ||
            !(status = sets.Ready(sets.reports, "exam_no")))
            return status;
        bool requestFound = false;
        bool patientFound = false;
        if (!(status = SeekOne(sets.requests, {patientId}, &requestFound)) ||
            !(status = SeekOne(sets.patients, {patientId}, &patientFound)))
            return status;
        // Without both a request and a patient row there is nothing to list.
        if (!requestFound || !patientFound)
            return status;
        CExamMaster& r = sets.requests;
        // The walk stops at the first request of another patient, since the index keeps one
        // patient's requests together.
        for (; status && !r.IsEOF() && r.m_PatientID == patientId; status = r.MoveNext()) {
            bool reportFound = false;
            if (!(status = SeekOne(sets.reports, {r.m_exam_no}, &reportFound)))
                break;
            // A request without a report, or whose report is in state "0", is skipped.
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
    // Sent whether or not the database is open.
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
    // A failed patient seek is logged and leaves patientFound false. The patient replies are then
    // skipped, but the closing reply still follows.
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
    // The closing reply goes out before the study is attached, so a failed write reaches only the
    // log.
    reply.Text(CMD_CTID_LOOKUP_RUN, session.studyUid);
    if (session.studyUid.empty() || session.studyUid == r.m_STUDYUID)
        return;
    // The study UID is written only here, after the reply: Edit, then Update, or CancelUpdate on
    // failure.
    status = r.Edit();
    if (status) {
        r.m_STUDYUID = session.studyUid;
        if (!(status = r.Update()))
            r.CancelUpdate();
    }
    if (!status)
        LogFailure("attaching a study to a request", status);
}
