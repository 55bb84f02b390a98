#pragma once
// The state and rules of the request execution dialog ("执行检查单") for one
// request, named by its `exam_no`: the request's examination class and the label
// of the number field, the device's number (1021) and the executing department
// (1022, with dictionary quick input under the key "执行科室"), and the write that
// marks the request executed. Uses the desk's shared requests and dictionary
// record sets and leaves "exam_no" as the requests' current index. UI thread
// only; database failures leave the row unchanged and are kept in LastProblem().

#include "platform/records/DateTime.h"
#include "report_server/DictQuickInput.h"
#include "report_server/database/ReportRecordSets.h"

#include <functional>
#include <string>

class ExecuteRequestModel {
public:
    static constexpr int kExamClass = 1020;
    static constexpr int kNumberLabel = 1046;
    static constexpr int kNumber = 1021;
    static constexpr int kDepartment = 1022;
    static constexpr const char* kDepartmentKey = "执行科室";

    using Clock = std::function<platform::DateTime()>;

    ExecuteRequestModel(CExamMaster& requests, CDictRecord& dictionary, std::string examNo,
                        Clock clock = platform::DateTime::Now);

    // Finds the request. False (the dialog ends at once with cancel) for an empty
    // number, a closed record set, a request that is not there or a failure.
    bool Open();

    const std::string& ExamClass() const { return m_examClass; }
    // "检查号" until the request is found, then "%s号" with its class ("CT号").
    const std::string& NumberLabel() const { return m_numberLabel; }
    const std::string& Number() const { return m_number; }
    const std::string& Department() const { return m_department; }
    // Texts are cut to the columns they go to (40 characters).
    void SetNumber(std::string text);
    void SetDepartment(std::string text);

    enum class Outcome {
        Stored,          // the row holds the execution: close with OK
        NeedNumber,      // focus the number field, stay open
        NeedDepartment,  // focus the department field, stay open
        NotExecutable,   // the request is gone or no longer issued ("A"): close with cancel
        Failed,          // a text GBK cannot hold, or the database refused: stay open (LastProblem())
    };
    // "确定": writes ct_id, performed_by, result_status "B" and exam_date_time = now,
    // only while the request is still there in state "A".
    Outcome Confirm();
    const std::string& LastProblem() const { return m_problem; }

    DictQuickInput& QuickInput() { return m_quick; }
    CDictRecord& Dictionary() { return m_dictionary; }

private:
    // Seeks the request on "exam_no"; *found tells whether the set is on it.
    platform::Status SeekRequest(bool* found);

    CExamMaster& m_requests;
    CDictRecord& m_dictionary;
    std::string m_examNo;
    Clock m_clock;
    DictQuickInput m_quick;
    std::string m_examClass;
    std::string m_numberLabel = "检查号";
    std::string m_number;
    std::string m_department;
    std::string m_problem;
};
