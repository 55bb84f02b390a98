/*
 * Answers the examination commands of one session from three record sets: requests keyed by
 * exam_no, patients by PatientID and reports by exam_no. Each handler first readies the sets it
 * needs on the right index. It then seeks by exact key and either sends numbered text replies or
 * edits a row. Status values chain the steps, so the first failure skips everything that follows
 * and is logged once with the step's name.
 */
#include "report_server/sessions/ExamHandlers.h"

#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "report_server/database/RequestDates.h"

using platform::Status;

namespace {

// Item n goes out as the report-field base plus n, so item 47, the patient ID, uses base + 47.
constexpr std::int32_t Item(int n)
{
    return link_commands::CMD_REPORT_FIELD_BASE + n;
}

// A failed step: logged once with what the handler was doing.
void LogFailure(const char* step, const std::string& examNo, const Status& status)
{
    LOG_ERROR(step << " of examination \"" << platform::LogText(examNo) << "\": " << status.text());
}

// Seeks set (its index already current) for key; *found tells whether it is on
// a matching row.
Status SeekOne(platform::RecordSet& set, const std::string& key, bool* found)
{
    // found is false when the seek fails, not only when no row matches, so both cases read as not
    // found.
    Status status = set.Seek("=", {key});
    *found = status && !set.NoMatch();
    return status;
}

}  // namespace

void FetchExamination(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return;
    // All three sets are readied before any reply, so a failure here sends nothing at all, not
    // even the opening reply.
    Status status = sets.Ready(sets.requests, "exam_no");
    if (status)
        status = sets.Ready(sets.patients, "PatientID");
    if (status)
        status = sets.Ready(sets.reports, "exam_no");
    if (!status) {
        LogFailure("fetch", session.examNo, status);
        return;
    }

    reply.Text(link_commands::CMD_REPORT_FIELDS_BEGIN);
    bool found = false;
    // From here on, a failure leaves the opening reply without its closing one.
    if (!(status = SeekOne(sets.requests, session.examNo, &found))) {
        LogFailure("fetch", session.examNo, status);
        return;
    }
    if (found) {
        const CExamMaster& r = sets.requests;
        // Item numbers with their texts, in send order. An empty text ({}) still sends its item,
        // and dates go through SlashDate.
        const std::pair<int, std::string> requestItems[] = {
            {47, r.m_PatientID}, {32, r.m_clin_symp}, {31, r.m_phys_sign}, {30, r.m_relevant_lab_test},
            {29, {}}, {48, r.m_exam_no}, {46, r.m_ct_id}, {43, r.m_exam_sub_class}, {42, r.m_exam_item},
            {28, SlashDate(r.m_req_date_time)}, {27, r.m_req_dept}, {26, r.m_req_physician}, {25, {}},
            {24, r.m_patient_source}, {23, {}}, {22, SlashDate(r.m_exam_date_time)}, {21, {}}, {20, {}},
            {19, r.m_performed_by}, {6, r.m_STUDYUID}, {5, r.m_result_status},
        };
        for (const auto& [item, text] : requestItems)
            reply.Text(Item(item), text);

        bool patientFound = false;
        // A request without a patient row skips only the patient items; the report is still
        // sought.
        if (!(status = SeekOne(sets.patients, r.m_PatientID, &patientFound))) {
            LogFailure("fetch (patient)", session.examNo, status);
            return;
        }
        if (patientFound) {
            const CPatientRecord& p = sets.patients;
            const std::pair<int, const std::string*> patientItems[] = {
                {45, &p.m_Name}, {40, &p.m_name_phonetic}, {44, &p.m_Sex}, {39, &p.m_Birth},
                {34, &p.m_birth_place}, {35, &p.m_Tel}, {33, &p.m_Address}, {37, &p.m_identity},
                {38, &p.m_zip_code}, {36, &p.m_charge_type},
            };
            for (const auto& [item, text] : patientItems)
                reply.Text(Item(item), *text);
        }

        bool reportFound = false;
        // The report is sought by the request's own exam_no, which matched session.examNo in the
        // seek above.
        if (!(status = SeekOne(sets.reports, r.m_exam_no, &reportFound))) {
            LogFailure("fetch (report)", session.examNo, status);
            return;
        }
        if (reportFound) {
            const CExamReport& t = sets.reports;
            const std::pair<int, const std::string*> reportItems[] = {
                {14, &t.m_exam_para}, {13, &t.m_description}, {12, &t.m_impression},
                {11, &t.m_recommendation}, {10, &t.m_is_abnormal}, {9, &t.m_report_date_time},
                {8, &t.m_report_physician}, {7, &t.m_memotext},
            };
            for (const auto& [item, text] : reportItems)
                reply.Text(Item(item), *text);
        }
    }
    reply.Text(link_commands::CMD_REPORT_FIELDS_END);
}

bool SaveReport(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply)
{
    if (!sets.DatabaseOpen())
        return false;
    if (session.examNo.empty()) {
        LOG_WARNING("report save from \"" << platform::LogText(session.RemoteTitle())
                                           << "\" without an examination number refused");
        return false;
    }
    // Each step runs only while status is good. found chooses between Edit of the existing report
    // row and AddNew of a new one.
    Status status = sets.Ready(sets.reports, "exam_no");
    bool found = false;
    if (status)
        status = SeekOne(sets.reports, session.examNo, &found);
    if (status)
        status = found ? sets.reports.Edit() : sets.reports.AddNew();
    if (status) {
        CExamReport& t = sets.reports;
        // Only a new row takes the key, because an edited row already holds it.
        if (!found)
            t.m_exam_no = session.examNo;
        t.m_description = session.description;
        t.m_exam_para = session.examPara;
        t.m_impression = session.impression;
        t.m_recommendation = session.recommendation;
        t.m_is_abnormal = session.isAbnormal;
        t.m_report_physician = session.reportPhysician;
        t.m_report_date_time = session.reportDateTime;
        // result_status goes back to "0" on every save, whether the row is new or edited.
        t.m_result_status = "0";
        status = t.Update();
        // A failed Update is cancelled so the set does not stay in its edit or add state.
        if (!status)
            t.CancelUpdate();
    }
    if (!status) {
        LogFailure("report save", session.examNo, status);
        return false;
    }
    // Sent only after Update has stored the row.
    reply.Text(link_commands::CMD_REPORT_SAVED);
    return true;
}

bool RecordExamPerformed(SessionRecordSets& sets, const CClientSession& session)
{
    if (session.examNo.empty() || !sets.DatabaseOpen())
        return false;
    Status status = sets.Ready(sets.requests, "exam_no");
    bool found = false;
    if (status)
        status = SeekOne(sets.requests, session.examNo, &found);
    // A request that is not there is a warning, not a logged failure, and nothing is written.
    if (status && !found) {
        LOG_WARNING("examination performed: no request \"" << platform::LogText(session.examNo) << "\"");
        return false;
    }
    if (status)
        status = sets.requests.Edit();
    if (status) {
        CExamMaster& r = sets.requests;
        r.m_ct_id = session.ctId;
        r.m_performed_by = session.performedBy;
        r.m_STUDYUID = session.studyUid;
        r.m_result_status = "B";
        // The performed time is the server's clock at the moment the command is handled.
        r.m_exam_date_time = platform::DateTime::Now();
        status = r.Update();
        if (!status)
            r.CancelUpdate();
    }
    if (!status) {
        LogFailure("examination performed", session.examNo, status);
        return false;
    }
    return true;
}
