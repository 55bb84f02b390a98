/*
 * Opens one request by `exam_no`, collects the device number and department, and on Confirm writes
 * them back with the executed state. Open and Confirm both find the row through SeekRequest, so
 * Confirm checks again, just before editing, that the row is still there and still in state "A".
 * The quick input has a key only for the department field.
 */
#include "report_server/ExecuteRequestModel.h"

#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

using platform::Status;

namespace {

constexpr std::size_t kColumnChars = 40;  // ct_id, performed_by

}  // namespace

ExecuteRequestModel::ExecuteRequestModel(CExamMaster& requests, CDictRecord& dictionary, std::string examNo,
                                         Clock clock)
    : m_requests(requests),
      m_dictionary(dictionary),
      m_examNo(std::move(examNo)),
      m_clock(std::move(clock)),
      m_quick(dictionary, [](int field) { return field == kDepartment ? std::string(kDepartmentKey) : std::string(); })
{
}

Status ExecuteRequestModel::SeekRequest(bool* found)
{
    *found = false;
    Status status;
    // The index is switched only when it differs, and the seek runs only if that switch worked.
    if (m_requests.GetCurrentIndex() != "exam_no")
        status = m_requests.SetCurrentIndex("exam_no");
    if (status)
        status = m_requests.Seek("=", {m_examNo});
    *found = status && !m_requests.NoMatch();
    return status;
}

bool ExecuteRequestModel::Open()
{
    if (m_examNo.empty() || !m_requests.IsOpen())
        return false;
    bool found = false;
    Status status = SeekRequest(&found);
    if (!status) {
        m_problem = status.text();
        LOG_ERROR("execute request \"" << m_examNo << "\": " << m_problem);
        return false;
    }
    if (!found)
        return false;
    m_examClass = m_requests.m_exam_class;
    // A request of class "CT" gives the label "CT号".
    m_numberLabel = m_examClass + "号";
    return true;
}

void ExecuteRequestModel::SetNumber(std::string text)
{
    m_number = CutToCharacters(text, kColumnChars);
}

void ExecuteRequestModel::SetDepartment(std::string text)
{
    m_department = CutToCharacters(text, kColumnChars);
}

ExecuteRequestModel::Outcome ExecuteRequestModel::Confirm()
{
    if (m_number.empty())
        return Outcome::NeedNumber;
    if (m_department.empty())
        return Outcome::NeedDepartment;
    // Both texts are checked for GBK before the database is touched; the first one that fails is
    // named in the problem.
    for (const std::string* text : {&m_number, &m_department}) {
        if (!platform::Utf8ToGbk(*text)) {
            m_problem = "含有GBK以外的字符: " + *text;
            return Outcome::Failed;
        }
    }
    if (m_examNo.empty() || !m_requests.IsOpen())
        return Outcome::NotExecutable;
    bool found = false;
    Status status = SeekRequest(&found);
    // rfind('A', 0) == 0 means result_status begins with 'A', so "A" passes and "B" refuses; a
    // failed seek skips this branch and is reported as Failed below.
    if (status && (!found || m_requests.m_result_status.rfind('A', 0) != 0)) {
        LOG_WARNING("execute request \"" << m_examNo << "\": no longer an issued request");
        return Outcome::NotExecutable;
    }
    if (status)
        status = m_requests.Edit();
    if (status) {
        m_requests.m_ct_id = m_number;
        m_requests.m_performed_by = m_department;
        m_requests.m_result_status = "B";
        m_requests.m_exam_date_time = m_clock();
        status = m_requests.Update();
        // CancelUpdate drops the pending edit so the row stays as it was.
        if (!status)
            m_requests.CancelUpdate();
    }
    if (!status) {
        m_problem = status.text();
        LOG_ERROR("execute request \"" << m_examNo << "\": " << m_problem);
        return Outcome::Failed;
    }
    return Outcome::Stored;
}
