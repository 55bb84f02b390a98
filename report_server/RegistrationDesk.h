#pragma once
// The registration desk of the report server's main window: the texts of its
// patient and request fields, which of them are read-only, the enabled command
// buttons, the state radio to check, and the desk's work on the patients,
// requests, reports and dictionary record sets it is given (browsing, lookup,
// create, save, execute, abandon, delete) with the request counter "exam id" of
// the settings store. The Qt face mirrors it after every call. UI thread only.
//
// Database work never shows a message: a failure ends the step, is logged and is
// described in StatusText(). Delete and execute act only on the request on
// screen, re-checked against its stored row in the same step; a refused save
// keeps new-request mode and every typed text.

#include "platform/records/Database.h"
#include "platform/records/DateTime.h"
#include "platform/settings/SettingsStore.h"
#include "report_server/DictQuickInput.h"
#include "report_server/database/ReportRecordSets.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

// The record sets the desk works on (owned by the server state, shared with the
// execution dialog).
struct DeskTables {
    platform::Database& database;
    CPatientRecord& patients;
    CExamMaster& requests;
    CExamReport& reports;
    CDictRecord& dictionary;
};

class RegistrationDesk {
public:
    // Fields: patient group 1000-1010, request group 1011-1020, request time 1044.
    static constexpr int kPatientId = 1000;
    static constexpr int kNamePhonetic = 1001;
    static constexpr int kName = 1002;
    static constexpr int kSex = 1003;
    static constexpr int kAddress = 1010;
    static constexpr int kExamNo = 1011;
    static constexpr int kExamClass = 1012;
    static constexpr int kExamSubClass = 1013;
    static constexpr int kExamItem = 1014;
    static constexpr int kReqDept = 1019;
    static constexpr int kReqPhysician = 1020;
    static constexpr int kReqDateTime = 1044;
    // Command buttons.
    static constexpr int kCreate = 1026;
    static constexpr int kSave = 1027;
    static constexpr int kExecute = 1028;
    static constexpr int kAbandon = 1029;
    static constexpr int kDelete = 1030;

    // The state radio checked: 1032 "申请发出" ... 1035 "确认报告".
    enum class State { None = 0, Issued = 1032, Executed = 1033, ReportWritten = 1034, ReportConfirmed = 1035 };

    using Clock = std::function<platform::DateTime()>;

    // counter: the request counter read at start-up ("exam id").
    RegistrationDesk(DeskTables tables, platform::SettingsStore& settings, std::int32_t counter,
                     Clock clock = platform::DateTime::Now);

    // Every field id the desk shows, in window order (1000-1020, 1044).
    static const std::vector<int>& FieldIds();
    // Longest text of a field, in characters (its column's size).
    static int MaxLength(int field);
    // The label of a field ("病人ID" ...), "" for 1044.
    static const char* FieldLabel(int field);

    const std::string& Text(int field) const;
    bool IsReadOnly(int field) const;
    bool IsEnabled(int button) const;
    State ShownState() const { return m_state; }
    bool NewRequestMode() const { return !IsEnabled(kCreate); }
    const std::string& StatusText() const { return m_status; }
    std::int32_t RequestCounter() const { return m_counter; }
    // The patients' current index: "PatientID", "name_phonetic" or "NAME".
    const std::string& PatientIndex() const { return m_patientIndex; }
    // The exam_no of the request on screen, "" when none is.
    std::string ShownExamNo() const { return m_shown ? m_shown->examNo : std::string(); }

    // A field or button the face is to focus (with the field's text selected).
    struct FocusRequest {
        int id = 0;
        bool selectAll = false;
    };
    std::optional<FocusRequest> TakeFocusRequest();

    // A field got the input focus: 1000-1002 choose the patients' index; every
    // field drives the dictionary quick input (active only in new-request mode).
    void FieldFocused(int field);
    // A field's text changed (cut to its size); no lookup.
    void SetText(int field, std::string text);
    // 1000-1002 typed: whole-text lookup in the field's index, then its patient's
    // first request. An empty text changes nothing else.
    void PatientFieldEdited(int field, std::string text);

    void NextPatient() { MovePatient(true); }
    void PreviousPatient() { MovePatient(false); }
    // Browsing mode only; stays within the shown patient's requests.
    void NextRequest() { MoveRequest(true); }
    void PreviousRequest() { MoveRequest(false); }

    // Fills the window from the current patient and request rows (the four rules).
    void ShowCurrentRecords(bool patientFound, bool requestFound);

    // "创建申请单": new-request mode.
    void Create();
    // "保存申请单": true when the request (and a new patient) was stored. A text
    // the system's code page (GBK) cannot hold is refused like a missing one:
    // its field is focused and the status line says why.
    bool Save();
    // "执行申请单": the exam_no the execution dialog is to run on, or nothing (the
    // shown request is gone or no longer issued; the window is refreshed).
    std::optional<std::string> BeginExecute();
    // After the execution dialog: the window shows the stored row again.
    void EndExecute(bool executed);
    // "放弃新建检查申请单": browsing mode on the first patient's first request.
    void Abandon();
    // "删除当前已创建的申请单": true when the shown request was deleted.
    bool Delete();

    DictQuickInput& QuickInput() { return m_quick; }
    const DeskTables& Tables() const { return m_tables; }
    const Clock& GetClock() const { return m_clock; }

private:
    struct ShownRequest {
        std::string examNo;
        std::string patientId;
        std::string status;
        std::string studyUid;
    };

    std::string DictKey(int field) const;
    void SetStatus(std::string text);
    void SetRequestFieldsEditable(bool editable);
    void RecomputeButtons();
    void MovePatient(bool forward);
    void MoveRequest(bool forward);
    bool OpenClosedSets();
    // The patients' index becomes `index`, the current patient staying current.
    void UsePatientIndex(const std::string& index);
    // Requests on "PatientID" positioned on the patient's first request.
    bool SeekRequestsOfPatient(const std::string& patientId);
    // Requests on "exam_no" positioned on that request.
    bool SeekRequest(const std::string& examNo);
    // Requests on "PatientID" positioned on the shown request.
    bool PositionOnShownRequest();
    // Re-reads the shown request's stored row and shows it (or its absence).
    void RefreshShown();
    bool PatientOnRow(const std::string& patientId) const;
    void ShowFirstPatient();
    bool NumberTaken(const std::string& number, const std::string& examNo, bool* taken);
    bool StoreRequest(std::string* why);

    DeskTables m_tables;
    platform::SettingsStore& m_settings;
    std::int32_t m_counter;
    Clock m_clock;
    CExamMaster m_probe;  // looks numbers up without moving the desk's requests
    DictQuickInput m_quick;
    std::map<int, std::string> m_texts;
    std::set<int> m_readOnly;
    std::map<int, bool> m_enabled;
    State m_state = State::None;
    std::optional<ShownRequest> m_shown;
    std::optional<FocusRequest> m_focus;
    std::string m_patientIndex = "PatientID";
    std::string m_status;
};
