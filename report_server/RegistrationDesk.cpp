/*
 * Keeps the registration desk's field texts, read-only fields, button states and the request on
 * screen, and moves the patients, requests and reports record sets to match. Two tables tie each
 * window field to a record-set string member, so ShowCurrentRecords copies rows into texts and
 * StoreRequest copies texts into new rows. New-request mode is only "kCreate disabled": Create
 * turns it on, and Save and Abandon turn it off by toggling buttons. m_shown is a snapshot of the
 * request on screen, and execute and delete re-seek its stored row before they act. Every database
 * failure is logged and described in m_status rather than thrown.
 */
#include "report_server/RegistrationDesk.h"

#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"
#include "report_server/ServerSettings.h"

#include <array>
#include <cstdio>

using platform::Status;

namespace {

using PatientMember = std::string CPatientRecord::*;
using RequestMember = std::string CExamMaster::*;

// Ties a patient field id to its CPatientRecord member, to its column size in characters
// (MaxLength uses it to cut texts) and to its label.
struct PatientField {
    int id;
    PatientMember member;
    int size;
    const char* label;
};
// Ties a request field id to its CExamMaster member, size and label, in the same way as
// PatientField.
struct RequestField {
    int id;
    RequestMember member;
    int size;
    const char* label;
};

// The patient group, in field order, with the column each shows.
constexpr std::array<PatientField, 11> kPatientFields = {{
    {1000, &CPatientRecord::m_PatientID, 40, "病人ID"},
    {1001, &CPatientRecord::m_name_phonetic, 40, "姓名拼音"},
    {1002, &CPatientRecord::m_Name, 24, "姓名"},
    {1003, &CPatientRecord::m_Sex, 4, "性别"},
    {1004, &CPatientRecord::m_Birth, 20, "出生日期"},
    {1005, &CPatientRecord::m_birth_place, 60, "出生地"},
    {1006, &CPatientRecord::m_identity, 20, "身份"},
    {1007, &CPatientRecord::m_charge_type, 20, "费别"},
    {1008, &CPatientRecord::m_Tel, 24, "联系电话"},
    {1009, &CPatientRecord::m_zip_code, 24, "邮政编码"},
    {1010, &CPatientRecord::m_Address, 100, "通信地址"},
}};

// The request group, in field order, with the column each shows.
constexpr std::array<RequestField, 10> kRequestFields = {{
    {1011, &CExamMaster::m_exam_no, 40, "申请序号"},
    {1012, &CExamMaster::m_exam_class, 40, "检查类别"},
    {1013, &CExamMaster::m_exam_sub_class, 40, "检查子类"},
    {1014, &CExamMaster::m_exam_item, 80, "检查项目"},
    {1015, &CExamMaster::m_clin_symp, 80, "临床症状"},
    {1016, &CExamMaster::m_phys_sign, 80, "体征"},
    {1017, &CExamMaster::m_relevant_lab_test, 80, "化验结果"},
    {1018, &CExamMaster::m_patient_source, 40, "病人来源"},
    {1019, &CExamMaster::m_req_dept, 40, "申请科室"},
    {1020, &CExamMaster::m_req_physician, 12, "申请医生"},
}};

// Only 1000-1002 choose a patients index. nullptr makes FieldFocused and PatientFieldEdited skip
// the lookup, and these strings must match the ones PatientKey tests.
const char* IndexOfPatientField(int field)
{
    switch (field) {
    case 1000:
        return "PatientID";
    case 1001:
        return "name_phonetic";
    case 1002:
        return "NAME";
    default:
        return nullptr;
    }
}

// The patient column an index of patient_index orders by.
const std::string& PatientKey(const CPatientRecord& patients, const std::string& index)
{
    // Any other index, "PatientID" included, falls through to the patient id column.
    if (index == "name_phonetic")
        return patients.m_name_phonetic;
    if (index == "NAME")
        return patients.m_Name;
    return patients.m_PatientID;
}

// Only the first character counts: "B" and "Bx" both give Executed, and an empty status gives
// None.
RegistrationDesk::State StateOf(const std::string& status)
{
    switch (status.empty() ? '\0' : status[0]) {
    case 'A':
        return RegistrationDesk::State::Issued;
    case 'B':
        return RegistrationDesk::State::Executed;
    case 'C':
        return RegistrationDesk::State::ReportWritten;
    case 'D':
        return RegistrationDesk::State::ReportConfirmed;
    default:
        return RegistrationDesk::State::None;
    }
}

// Static empty string, so Text can return a reference for unknown ids without it dangling.
const std::string kEmpty;

}  // namespace

// m_quick gets a lambda over this, so DictKey reads the desk's texts at each call. m_probe is a
// separate request set on the same database.
RegistrationDesk::RegistrationDesk(DeskTables tables, platform::SettingsStore& settings, std::int32_t counter,
                                   Clock clock)
    : m_tables(tables),
      m_settings(settings),
      m_counter(counter),
      m_clock(std::move(clock)),
      m_probe(tables.database),
      m_quick(tables.dictionary, [this](int field) { return DictKey(field); })
{
    // operator[] creates an empty entry for each id. SetText ignores ids without an entry, so this
    // loop fixes which fields can hold text.
    for (int id : FieldIds())
        m_texts[id];
    // 1000-1002 stay editable for lookup; every other field starts read-only.
    for (int id = 1003; id <= 1020; ++id)
        m_readOnly.insert(id);
    // kCreate enabled means NewRequestMode() is false, so the desk starts in browsing mode.
    m_enabled = {{kCreate, true}, {kSave, false}, {kExecute, false}, {kAbandon, false}, {kDelete, false}};
}

const std::vector<int>& RegistrationDesk::FieldIds()
{
    // Built once, on the first call: 1000-1020 followed by 1044, 22 ids.
    static const std::vector<int> ids = [] {
        std::vector<int> list;
        for (int id = 1000; id <= 1020; ++id)
            list.push_back(id);
        list.push_back(kReqDateTime);
        return list;
    }();
    return ids;
}

int RegistrationDesk::MaxLength(int field)
{
    for (const PatientField& f : kPatientFields)
        if (f.id == field)
            return f.size;
    for (const RequestField& f : kRequestFields)
        if (f.id == field)
            return f.size;
    // The request time is cut to 19 characters. Unknown ids give 0, which SetText reads as "do not
    // cut".
    return field == kReqDateTime ? 19 : 0;
}

const char* RegistrationDesk::FieldLabel(int field)
{
    for (const PatientField& f : kPatientFields)
        if (f.id == field)
            return f.label;
    for (const RequestField& f : kRequestFields)
        if (f.id == field)
            return f.label;
    // Returns "" rather than nullptr, so the result can be concatenated into status texts.
    return "";
}

const std::string& RegistrationDesk::Text(int field) const
{
    auto it = m_texts.find(field);
    return it == m_texts.end() ? kEmpty : it->second;
}

bool RegistrationDesk::IsReadOnly(int field) const
{
    // The exam number and request time stay read-only in both modes, whatever
    // SetRequestFieldsEditable does.
    return field == kExamNo || field == kReqDateTime || m_readOnly.count(field) > 0;
}

bool RegistrationDesk::IsEnabled(int button) const
{
    auto it = m_enabled.find(button);
    // A button id with no entry counts as disabled.
    return it != m_enabled.end() && it->second;
}

std::optional<RegistrationDesk::FocusRequest> RegistrationDesk::TakeFocusRequest()
{
    // One-shot: the pending request is handed over and cleared, so the face applies each request
    // once.
    std::optional<FocusRequest> focus = m_focus;
    m_focus.reset();
    return focus;
}

void RegistrationDesk::SetStatus(std::string text)
{
    m_status = std::move(text);
}

std::string RegistrationDesk::DictKey(int field) const
{
    // A dependent field's dictionary key is the text of the field it depends on, with a prefix.
    // For example, item "胸部CT" gives symptoms the key "e胸部CT"; an empty item gives "临床症状".
    auto derived = [this](int source, const char* prefix, const char* fallback) {
        const std::string& text = Text(source);
        return text.empty() ? std::string(fallback) : prefix + text;
    };
    switch (field) {
    case 1003:
        return "性别";
    case 1006:
        return "身份";
    case 1007:
        return "费别";
    case 1012:
        return "检查类别";
    case 1013:
        return derived(1012, "", "检查子类");
    case 1014:
        return derived(1013, "", "检查项目");
    case 1015:
        return derived(1014, "e", "临床症状");
    case 1016:
        return derived(1014, "t", "体征");
    case 1017:
        return derived(1014, "h", "化验结果");
    case 1018:
        return "病人来源";
    case 1019:
        return "申请科室";
    case 1020:
        return derived(1019, "", "申请医生");
    default:
        // Fields without a dictionary (1000-1002, 1004, 1005, 1008-1011, 1044) get an empty key.
        return {};
    }
}

void RegistrationDesk::SetText(int field, std::string text)
{
    auto it = m_texts.find(field);
    // Ids the constructor did not create are dropped silently.
    if (it == m_texts.end())
        return;
    int size = MaxLength(field);
    // A text longer than the column is cut to its size in characters, so 1020 keeps at most 12.
    // Size 0 keeps the text as given.
    it->second = size > 0 ? CutToCharacters(text, static_cast<std::size_t>(size)) : std::move(text);
}

void RegistrationDesk::SetRequestFieldsEditable(bool editable)
{
    // Only 1012-1020 change; 1011 stays read-only through IsReadOnly.
    for (int id = 1012; id <= 1020; ++id) {
        if (editable)
            m_readOnly.erase(id);
        else
            m_readOnly.insert(id);
    }
}

void RegistrationDesk::RecomputeButtons()
{
    // In new-request mode the request fields hold the request being typed, so no
    // stored request is on screen to execute.
    m_enabled[kExecute] = m_shown && m_shown->status.rfind('A', 0) == 0 && !NewRequestMode();
    // Delete needs a shown request with no study UID, the same condition Delete checks again
    // against the stored row.
    m_enabled[kDelete] = m_shown && m_shown->studyUid.empty() && !NewRequestMode();
}

// ---- positioning ----------------------------------------------------------------

void RegistrationDesk::UsePatientIndex(const std::string& index)
{
    // Stored even when the set is closed, so OpenClosedSets opens the patients on this index
    // later.
    m_patientIndex = index;
    CPatientRecord& patients = m_tables.patients;
    if (!patients.IsOpen() || patients.GetCurrentIndex() == index)
        return;
    // The current row's id and key are taken before the index changes, so the same patient can be
    // found in the new order.
    const bool onRow = !patients.IsEOF() && !patients.IsBOF();
    const std::string patientId = patients.m_PatientID;
    const std::string key = PatientKey(patients, index);
    Status status = patients.SetCurrentIndex(index);
    // The patient shown stays the current row in the new order.
    if (status && onRow) {
        // Seek lands on the first row with the key, and several patients can share a name or
        // phonetic. The walk moves forward through equal keys until the patient id matches: with
        // two patients of the same name, for example, it steps to the second.
        status = patients.Seek("=", {key});
        while (status && !patients.NoMatch() && !patients.IsEOF() && patients.m_PatientID != patientId &&
               PatientKey(patients, index) == key)
            status = patients.MoveNext();
    }
    if (!status)
        LOG_ERROR("patients index " << index << ": " << status.text());
}

bool RegistrationDesk::SeekRequestsOfPatient(const std::string& patientId)
{
    CExamMaster& requests = m_tables.requests;
    if (!requests.IsOpen())
        return false;
    Status status;
    // The index is switched only when it differs, and the status stays OK otherwise.
    if (requests.GetCurrentIndex() != "PatientID")
        status = requests.SetCurrentIndex("PatientID");
    if (status)
        status = requests.Seek("=", {patientId});
    if (!status) {
        LOG_ERROR("requests of patient \"" << patientId << "\": " << status.text());
        return false;
    }
    // True means the requests sit on a row of this patient in "PatientID" order; a failed step is
    // logged and reads as "none".
    return !requests.NoMatch();
}

bool RegistrationDesk::SeekRequest(const std::string& examNo)
{
    CExamMaster& requests = m_tables.requests;
    // An empty exam number is never looked up.
    if (!requests.IsOpen() || examNo.empty())
        return false;
    Status status;
    if (requests.GetCurrentIndex() != "exam_no")
        status = requests.SetCurrentIndex("exam_no");
    if (status)
        status = requests.Seek("=", {examNo});
    if (!status) {
        LOG_ERROR("request \"" << examNo << "\": " << status.text());
        return false;
    }
    return !requests.NoMatch();
}

bool RegistrationDesk::PositionOnShownRequest()
{
    if (!m_shown || !SeekRequestsOfPatient(m_shown->patientId))
        return false;
    CExamMaster& requests = m_tables.requests;
    Status status;
    // Walks this patient's requests until the exam number matches. Leaving the patient's rows or
    // reaching EOF ends the walk with false.
    while (status && !requests.IsEOF() && requests.m_PatientID == m_shown->patientId) {
        if (requests.m_exam_no == m_shown->examNo)
            return true;
        status = requests.MoveNext();
    }
    if (!status)
        LOG_ERROR("request \"" << m_shown->examNo << "\": " << status.text());
    return false;
}

bool RegistrationDesk::PatientOnRow(const std::string& patientId) const
{
    const CPatientRecord& patients = m_tables.patients;
    // True only while the patients set is positioned exactly on that patient.
    return patients.IsOpen() && !patients.IsEOF() && !patients.IsBOF() && patients.m_PatientID == patientId;
}

bool RegistrationDesk::OpenClosedSets()
{
    bool ok = true;
    // Only closed sets are opened. A failure is logged and put in the status line, the remaining
    // sets are still tried, and ok tells whether all succeeded.
    auto open = [&](platform::RecordSet& set, const std::string& index) {
        if (set.IsOpen())
            return;
        Status status = set.Open();
        if (status && !index.empty())
            status = set.SetCurrentIndex(index);
        if (!status) {
            LOG_ERROR("desk record set: " << status.text());
            SetStatus(status.text());
            ok = false;
        }
    };
    // Each set reopens on the index the rest of the desk expects: requests by patient, patients on
    // the last chosen index, reports by exam number.
    open(m_tables.requests, "PatientID");
    open(m_tables.patients, m_patientIndex);
    open(m_tables.reports, "exam_no");
    return ok;
}

// ---- fields and browsing ----------------------------------------------------------

void RegistrationDesk::ShowCurrentRecords(bool patientFound, bool requestFound)
{
    const CPatientRecord& patients = m_tables.patients;
    // With no patient found, 1000-1002 keep their typed text so the lookup can go on; the other
    // patient fields are cleared.
    for (const PatientField& f : kPatientFields) {
        if (patientFound)
            SetText(f.id, patients.*f.member);
        else if (f.id >= 1003)
            m_texts[f.id].clear();
    }
    // Patient details are editable only while creating a request for a patient not found, that is,
    // a new patient.
    for (int id = 1003; id <= 1010; ++id) {
        if (!NewRequestMode() || patientFound)
            m_readOnly.insert(id);
        else
            m_readOnly.erase(id);
    }
    // In new-request mode the request fields hold the typed request and are left alone, and
    // m_shown is kept.
    m_state = State::None;
    if (!NewRequestMode()) {
        if (requestFound) {
            const CExamMaster& requests = m_tables.requests;
            for (const RequestField& f : kRequestFields)
                SetText(f.id, requests.*f.member);
            // A null request time shows as an empty text.
            m_texts[kReqDateTime] = requests.m_req_date_time ? requests.m_req_date_time->ToText() : std::string();
            m_state = StateOf(requests.m_result_status);
            // The snapshot of the row that execute, delete and RefreshShown re-check later.
            m_shown = ShownRequest{requests.m_exam_no, requests.m_PatientID, requests.m_result_status,
                                   requests.m_STUDYUID};
        } else {
            for (const RequestField& f : kRequestFields)
                m_texts[f.id].clear();
            m_texts[kReqDateTime].clear();
            m_shown.reset();
        }
    }
    // Buttons follow the new m_shown.
    RecomputeButtons();
}

void RegistrationDesk::FieldFocused(int field)
{
    if (const char* index = IndexOfPatientField(field))
        UsePatientIndex(index);
    // The quick input is told whether new-request mode is on.
    m_quick.FieldFocused(field, NewRequestMode());
}

void RegistrationDesk::PatientFieldEdited(int field, std::string text)
{
    const char* index = IndexOfPatientField(field);
    // Fields other than 1000-1002 do not drive a lookup and are not even stored here.
    if (!index)
        return;
    SetText(field, std::move(text));
    const std::string& typed = Text(field);
    // An empty text after cutting starts no lookup and leaves the screen as it was.
    if (typed.empty())
        return;
    // The shown request is forgotten first, so a failed lookup leaves none on screen.
    m_shown.reset();
    bool patientFound = false;
    bool requestFound = false;
    CPatientRecord& patients = m_tables.patients;
    if (patients.IsOpen()) {
        m_patientIndex = index;
        Status status;
        if (patients.GetCurrentIndex() != index)
            status = patients.SetCurrentIndex(index);
        if (status)
            status = patients.Seek("=", {typed});
        if (!status)
            LOG_ERROR("patient lookup \"" << typed << "\": " << status.text());
        // A lookup error counts as "not found".
        patientFound = status && !patients.NoMatch();
        if (patientFound)
            requestFound = SeekRequestsOfPatient(patients.m_PatientID);
    }
    ShowCurrentRecords(patientFound, requestFound);
}

void RegistrationDesk::MovePatient(bool forward)
{
    m_shown.reset();
    CPatientRecord& patients = m_tables.patients;
    bool onRow = false;
    if (patients.IsOpen()) {
        // A failed move or a move past either end clears the fields as if there were no patient.
        Status status = forward ? patients.MoveNext() : patients.MovePrev();
        onRow = status && !patients.IsEOF() && !patients.IsBOF();
    }
    if (!onRow) {
        ShowCurrentRecords(false, false);
        return;
    }
    bool requestFound = SeekRequestsOfPatient(patients.m_PatientID);
    ShowCurrentRecords(true, requestFound);
}

void RegistrationDesk::MoveRequest(bool forward)
{
    // In new-request mode the request fields hold the typed request, so there is nothing to
    // browse.
    if (NewRequestMode() || !PositionOnShownRequest())
        return;
    CExamMaster& requests = m_tables.requests;
    Status status = forward ? requests.MoveNext() : requests.MovePrev();
    if (!status) {
        LOG_ERROR("request browsing: " << status.text());
        return;
    }
    // Past the last (before the first) row: nothing new is shown; the next move
    // starts again from the request on screen.
    if (forward ? requests.IsEOF() : requests.IsBOF())
        return;
    // A step onto another patient's request moves back to the shown request, so the next move
    // starts there again.
    if (requests.m_PatientID != Text(kPatientId)) {
        PositionOnShownRequest();  // another patient's request: step back
        return;
    }
    // Patient fields are refilled only if the patients set is still on that request's patient.
    ShowCurrentRecords(PatientOnRow(requests.m_PatientID), true);
}

// ---- commands --------------------------------------------------------------------

void RegistrationDesk::Create()
{
    // Disabling kCreate is what turns new-request mode on. Patient fields are kept so the current
    // patient can be reused.
    SetStatus({});
    m_enabled[kCreate] = false;
    m_enabled[kDelete] = false;
    m_enabled[kExecute] = false;
    m_enabled[kSave] = true;
    m_enabled[kAbandon] = true;
    // Focus goes to the save button, with no text selected.
    m_focus = FocusRequest{kSave, false};
    SetRequestFieldsEditable(true);
    for (int id = 1012; id <= 1020; ++id)
        m_texts[id].clear();
    m_state = State::None;
}

// Returns false only on a database failure, with the text in m_status. *taken tells whether the
// exam number or the ct_id is already stored, and the exam number is checked first.
bool RegistrationDesk::NumberTaken(const std::string& number, const std::string& examNo, bool* taken)
{
    *taken = false;
    Status status;
    if (!m_probe.IsOpen())
        status = m_probe.Open();
    for (const auto& [index, key] : {std::pair<const char*, const std::string*>{"exam_no", &examNo},
                                     std::pair<const char*, const std::string*>{"ct_id", &number}}) {
        if (!status || *taken)
            break;
        if (m_probe.GetCurrentIndex() != index)
            status = m_probe.SetCurrentIndex(index);
        if (status)
            status = m_probe.Seek("=", {*key});
        *taken = status && !m_probe.NoMatch();
    }
    if (!status) {
        LOG_ERROR("request number " << number << ": " << status.text());
        SetStatus(status.text());
        return false;
    }
    return true;
}

// Everything from patient to request happens in one transaction. Each early return passes its
// reason through *why.
bool RegistrationDesk::StoreRequest(std::string* why)
{
    CPatientRecord& patients = m_tables.patients;
    CExamMaster& requests = m_tables.requests;
    platform::Transaction transaction(m_tables.database);
    Status status = transaction.Begun();

    // The patient: added with the eleven fields when missing, never changed.
    const std::string& patientId = Text(kPatientId);
    if (status && patients.GetCurrentIndex() != "PatientID")
        status = patients.SetCurrentIndex("PatientID");
    if (status)
        status = patients.Seek("=", {patientId});
    // The patient is added from the eleven texts only when the id is missing. An existing
    // patient's row is not updated.
    if (status && patients.NoMatch()) {
        status = patients.AddNew();
        if (status) {
            for (const PatientField& f : kPatientFields)
                patients.*f.member = Text(f.id);
            status = patients.Update();
            if (!status)
                patients.CancelUpdate();
        }
        // Seeking again puts the patients set on the new patient's row.
        if (status)
            status = patients.Seek("=", {patientId});
    }
    if (!status) {
        *why = status.text();
        return false;
    }

    // The next free request number: one more than the counter, moving on past
    // numbers (or examination numbers) already in the table.
    const platform::DateTime now = m_clock();
    char seconds[8];
    // The seconds suffix: second 7 gives "_07".
    std::snprintf(seconds, sizeof seconds, "_%02d", now.second);
    std::int32_t counter = m_counter;
    std::string number, examNo;
    // Loops until both numbers are free. The INT32_MAX check comes before the increment, so the
    // counter cannot overflow.
    for (bool taken = true; taken;) {
        if (counter == INT32_MAX) {
            *why = "request counter exhausted";
            return false;
        }
        ++counter;
        char digits[16];
        // For example, m_counter 41 gives counter 42, number "000000042" and examNo
        // "000000042_07".
        std::snprintf(digits, sizeof digits, "%09ld", static_cast<long>(counter));
        number = digits;
        examNo = number + seconds;
        // NumberTaken leaves its failure text in m_status, which becomes the reason.
        if (!NumberTaken(number, examNo, &taken)) {
            *why = m_status;
            return false;
        }
    }

    status = requests.AddNew();
    if (status) {
        for (const RequestField& f : kRequestFields)
            requests.*f.member = f.id == kExamNo ? examNo : Text(f.id);
        requests.m_ct_id = number;
        requests.m_PatientID = patientId;
        requests.m_req_date_time = now;
        // Status "A" shows as Issued.
        requests.m_result_status = "A";
        status = requests.Update();
        if (!status)
            requests.CancelUpdate();
    }
    if (status)
        status = transaction.Commit();
    if (!status) {
        *why = status.text();
        return false;
    }

    // The counter advances only after the commit, so a failed save uses up no number.
    m_counter = counter;
    SetText(kExamNo, number);
    // Failing to store the counter does not undo the saved request.
    if (Status stored = WriteExamId(m_settings, m_counter); !stored) {
        // The row is stored; the next save skips numbers already taken.
        LOG_ERROR("exam id: " << stored.text());
        SetStatus("exam id: " + stored.text());
    }
    // Leaves the requests on the new row for the ShowCurrentRecords call in Save.
    if (!SeekRequest(examNo)) {
        *why = "the new request cannot be read back";
        return false;
    }
    return true;
}

bool RegistrationDesk::Save()
{
    // Save works only in new-request mode.
    if (!NewRequestMode())
        return false;
    SetStatus({});
    // Required fields are checked in this order; the first empty one is focused with its text
    // selected.
    for (int id : {kPatientId, kNamePhonetic, kName}) {
        if (Text(id).empty()) {
            m_focus = FocusRequest{id, true};
            return false;
        }
    }
    // Every text goes to the workstations in GBK: one it cannot hold is refused now.
    for (int id : FieldIds()) {
        // The exam number and request time are filled by StoreRequest, so they are not checked.
        if (id != kExamNo && id != kReqDateTime && !platform::Utf8ToGbk(Text(id))) {
            m_focus = FocusRequest{id, true};
            SetStatus(std::string("申请单未保存: ") + FieldLabel(id) + "含有GBK以外的字符");
            return false;
        }
    }
    if (!m_tables.patients.IsOpen() || !m_tables.requests.IsOpen()) {
        SetStatus("申请单未保存: 数据库未打开");
        return false;
    }
    std::string why;
    if (!StoreRequest(&why)) {
        LOG_ERROR("request not saved: " << why);
        SetStatus("申请单未保存: " + why);
        return false;
    }
    // kCreate is re-enabled before ShowCurrentRecords, so it leaves new-request mode and reads the
    // stored request row.
    m_enabled[kSave] = false;
    m_enabled[kAbandon] = false;
    m_enabled[kCreate] = true;
    m_focus = FocusRequest{kCreate, false};
    SetRequestFieldsEditable(false);
    // StoreRequest's seeks left the patients on the patient and the requests on the new row.
    ShowCurrentRecords(true, true);
    // The patients keep the index of the last focused field, the requests go back
    // to "PatientID", both on the rows shown.
    UsePatientIndex(m_patientIndex);
    // The requests return to "PatientID" order for browsing.
    PositionOnShownRequest();
    RecomputeButtons();
    return true;
}

std::optional<std::string> RegistrationDesk::BeginExecute()
{
    SetStatus({});
    if (!m_tables.requests.IsOpen() || !m_shown || NewRequestMode())
        return std::nullopt;
    const std::string examNo = m_shown->examNo;
    // The stored status is read, not m_shown, so a request already executed or deleted is refused.
    if (!SeekRequest(examNo) || m_tables.requests.m_result_status.rfind('A', 0) != 0) {
        SetStatus("申请单 " + examNo + " 已不能执行");
        RefreshShown();
        return std::nullopt;
    }
    return examNo;
}

void RegistrationDesk::EndExecute(bool /*executed*/)
{
    // Whatever the dialog did, the window shows what is stored now: an executed
    // request is not offered for execution again.
    RefreshShown();
}

void RegistrationDesk::RefreshShown()
{
    // With nothing shown there is no row to re-read.
    if (!m_shown)
        return;
    const std::string patientId = m_shown->patientId;
    const bool found = SeekRequest(m_shown->examNo);
    // In new-request mode typed texts are kept; only the snapshot follows the stored row, or is
    // dropped.
    if (NewRequestMode()) {
        if (found) {
            m_shown->status = m_tables.requests.m_result_status;
            m_shown->studyUid = m_tables.requests.m_STUDYUID;
        } else {
            m_shown.reset();
        }
    } else {
        // In browsing mode the fields are refilled from the stored row; if the row is gone, the
        // request fields are cleared.
        ShowCurrentRecords(PatientOnRow(patientId), found);
    }
    PositionOnShownRequest();
    // With the shown request gone, the requests are put on the patient's first request.
    if (!m_shown)
        SeekRequestsOfPatient(patientId);
    RecomputeButtons();
}

void RegistrationDesk::ShowFirstPatient()
{
    m_shown.reset();
    CPatientRecord& patients = m_tables.patients;
    bool patientFound = false;
    if (patients.IsOpen()) {
        Status status = patients.MoveFirst();
        // An empty patients table ends at EOF and counts as no patient.
        patientFound = status && !patients.IsEOF();
    }
    if (m_tables.requests.IsOpen()) {
        // Puts the requests on "PatientID": it moves to the first row when that index is already
        // set, and switches index otherwise.
        Status status = m_tables.requests.GetCurrentIndex() == "PatientID"
                            ? m_tables.requests.MoveFirst()
                            : m_tables.requests.SetCurrentIndex("PatientID");
        if (!status)
            LOG_ERROR("requests: " << status.text());
    }
    bool requestFound = patientFound && SeekRequestsOfPatient(patients.m_PatientID);
    if (!patientFound) {
        // No patient at all: nothing typed or deleted stays on screen.
        for (int id : {kPatientId, kNamePhonetic, kName})
            m_texts[id].clear();
    }
    ShowCurrentRecords(patientFound, requestFound);
}

void RegistrationDesk::Abandon()
{
    SetStatus({});
    // Closed sets are reopened so ShowFirstPatient can read them.
    OpenClosedSets();
    m_enabled[kSave] = false;
    m_enabled[kAbandon] = false;
    m_enabled[kCreate] = true;
    SetRequestFieldsEditable(false);
    ShowFirstPatient();
}

bool RegistrationDesk::Delete()
{
    if (NewRequestMode() || !m_shown)
        return false;
    SetStatus({});
    OpenClosedSets();
    CExamMaster& requests = m_tables.requests;
    const std::string examNo = m_shown->examNo;
    // The stored row is checked again: a request that is gone or has a study UID is refused.
    if (!SeekRequest(examNo) || !requests.m_STUDYUID.empty()) {
        SetStatus("申请单 " + examNo + " 已不能删除");
        RefreshShown();
        return false;
    }
    // The patient id comes from the stored row, not from the screen.
    const std::string patientId = requests.m_PatientID;

    platform::Transaction transaction(m_tables.database);
    Status status = transaction.Begun();
    if (status)
        status = requests.Delete();
    // Its reports: seek and delete until no row of the number is left.
    CExamReport& reports = m_tables.reports;
    if (status && reports.GetCurrentIndex() != "exam_no")
        status = reports.SetCurrentIndex("exam_no");
    // Seeks again after each delete until no report of this exam number is left.
    while (status) {
        status = reports.Seek("=", {examNo});
        if (!status || reports.NoMatch())
            break;
        status = reports.Delete();
    }
    // The patient, when no request of theirs is left.
    if (status && !SeekRequestsOfPatient(patientId)) {
        CPatientRecord& patients = m_tables.patients;
        if (patients.GetCurrentIndex() != "PatientID")
            status = patients.SetCurrentIndex("PatientID");
        while (status) {
            status = patients.Seek("=", {patientId});
            if (!status || patients.NoMatch())
                break;
            status = patients.Delete();
        }
    }
    if (status)
        status = transaction.Commit();
    if (!status) {
        // On failure the transaction is rolled back and the screen is re-read from what is stored.
        transaction.Rollback();
        LOG_ERROR("delete request \"" << examNo << "\": " << status.text());
        SetStatus("申请单未删除: " + status.text());
        RefreshShown();
        return false;
    }
    // The patient deletion may have switched the patients to "PatientID"; this restores the user's
    // index.
    if (m_tables.patients.GetCurrentIndex() != m_patientIndex)
        UsePatientIndex(m_patientIndex);
    ShowFirstPatient();
    return true;
}
