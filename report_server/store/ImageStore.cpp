#include "report_server/store/ImageStore.h"

#include "report_server/database/RequestDates.h"

#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/paths/PathNames.h"
#include "platform/records/DateTime.h"
#include "platform/text/GbkCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using platform::SqlValue;
using Code = StudyInfoRecord::Code;

constexpr std::uint32_t kSopInstanceUidTag = 0x00080018;

// A column of a row writer: compared columns decide whether a stored row is left.
struct Column {
    const char* name;
    SqlValue value;
    bool compared;
};

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk).value_or(platform::GbkToUtf8Replacing(gbk)); }

// Empty texts are stored as NULL.
SqlValue TextValue(const std::string& gbk)
{
    if (gbk.empty())
        return std::monostate{};
    return Utf8(gbk);
}

bool SameValue(const SqlValue& stored, const SqlValue& wanted)
{
    auto text = [](const SqlValue& v) -> std::string {
        if (const auto* s = std::get_if<std::string>(&v))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return std::to_string(*i);
        return {};
    };
    return platform::IsNull(stored) == platform::IsNull(wanted) && text(stored) == text(wanted);
}

// Seeks table's row of key; leaves it when every compared column already holds
// its value, else updates it (or adds one) with every column.
void WriteRow(platform::Database& db, const std::string& table, const Column& key,
              const std::vector<Column>& columns)
{
    if (platform::IsNull(key.value)) {
        LOG_WARNING("image store: a " << table << " row without " << key.name << " is not written");
        return;
    }
    if (!db.IsOpen())
        return;
    std::string compared;
    std::vector<const Column*> comparedColumns;
    for (const Column& c : columns)
        if (c.compared) {
            compared += (compared.empty() ? "" : ", ") + std::string(c.name);
            comparedColumns.push_back(&c);
        }
    platform::Statement select;
    platform::Status s = select.Prepare(db.Handle(), "SELECT " + (compared.empty() ? std::string("1") : compared) +
                                                         " FROM " + table + " WHERE " + key.name + " = ?1");
    if (s.ok())
        s = select.Bind({key.value});
    if (!s.ok()) {
        LOG_ERROR("image store: " << table << ": " << s.text());
        return;
    }
    const platform::Statement::StepResult step = select.Step();
    if (step == platform::Statement::StepResult::Error) {
        LOG_ERROR("image store: " << table << ": " << select.LastError().text());
        return;
    }
    const bool exists = step == platform::Statement::StepResult::Row;
    if (exists) {
        bool same = true;
        for (std::size_t i = 0; i < comparedColumns.size() && same; ++i)
            same = SameValue(select.Column(static_cast<int>(i)), comparedColumns[i]->value);
        if (same)
            return;
    }
    std::vector<SqlValue> values;
    std::string sql;
    if (exists) {
        sql = "UPDATE " + table + " SET ";
        for (const Column& c : columns) {
            values.push_back(c.value);
            sql += (values.size() > 1 ? ", " : "") + std::string(c.name) + " = ?" + std::to_string(values.size());
        }
        values.push_back(key.value);
        sql += " WHERE " + std::string(key.name) + " = ?" + std::to_string(values.size());
    } else {
        std::string names, marks;
        for (const Column& c : columns) {
            values.push_back(c.value);
            names += (values.size() > 1 ? ", " : "") + std::string(c.name);
            marks += (values.size() > 1 ? ", ?" : "?") + std::to_string(values.size());
        }
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
    s = db.Execute(sql, values);
    if (!s.ok())
        LOG_ERROR("image store: " << table << " row not written: " << s.text());
}

std::optional<std::int64_t> StudyKey(platform::Database& db, const std::string& studyUidUtf8)
{
    platform::Statement select;
    if (!db.IsOpen() || !select.Prepare(db.Handle(), "SELECT ssid FROM studykey WHERE StudyUID = ?1").ok() ||
        !select.Bind({SqlValue(studyUidUtf8)}).ok() || select.Step() != platform::Statement::StepResult::Row)
        return std::nullopt;
    const SqlValue value = select.Column(0);
    if (const auto* id = std::get_if<std::int64_t>(&value))
        return *id;
    return std::nullopt;
}

bool StudyStored(platform::Database& db, const std::string& studyUidUtf8)
{
    platform::Statement select;
    return db.IsOpen() && select.Prepare(db.Handle(), "SELECT 1 FROM study WHERE StudyUID = ?1").ok() &&
           select.Bind({SqlValue(studyUidUtf8)}).ok() && select.Step() == platform::Statement::StepResult::Row;
}

// "YYYY-MM-DD 00:00:00" of a typed study date.
std::string StudyDateText(const std::string& typed)
{
    const CalendarDate date = ReadTypedDate(typed, ShortYear::AddCentury);
    return date.IsoText() + " 00:00:00";
}

}  // namespace

ImageStore::ImageStore(platform::Database& db, ISessionLink& link, std::function<std::string()> backPath)
    : m_db(db), m_link(link), m_backPath(std::move(backPath))
{
}

ImageStore::SessionState& ImageStore::StateOf(const CClientSession& session)
{
    SessionState& state = m_states[&session];
    // A session object at the address of an earlier one starts afresh.
    if (state.createdAt != session.createdAt || state.title != session.RemoteTitle()) {
        state = SessionState{};
        state.createdAt = session.createdAt;
        state.title = session.RemoteTitle();
    }
    return state;
}

fs::path ImageStore::StudyFolder(std::int64_t ssid) const
{
    return fs::path(m_backPath()) / "image" / std::to_string(ssid);
}

fs::path ImageStore::ImageFile(std::int64_t ssid, const std::string& instanceUid) const
{
    return StudyFolder(ssid) / instanceUid;
}

void ImageStore::OnCommand(CClientSession& session, std::int32_t command, const QString& text)
{
    SessionState& state = StateOf(session);
    const std::string gbk = platform::QStringToGbk(text).value_or(std::string());
    StudyInfoRecord& info = session.studyInfo;
    static const std::map<std::int32_t, int> kFields{
        {5051, Code::StudyID},    {5052, Code::PatientID},   {5053, Code::StudyDescription},
        {5054, Code::StudyDate},  {5055, Code::BodyPart},    {5056, Code::ExamType},
        {5057, Code::ExamMothed}, {5058, Code::ExamTech},    {5059, Code::StudyUID},
        {5061, Code::KeyImage},   {5064, Code::SerInsUID},   {5065, Code::SeriesDescription},
        {5066, Code::InstanceUID}, {5068, Code::SOPCLASSUID}, {5071, Code::Name},
        {5072, Code::Sex},        {5073, Code::Birth},       {5074, Code::Tel},
        {5075, Code::Address},
    };
    if (auto field = kFields.find(command); field != kFields.end())
        info.SetField(field->second, gbk);
    switch (command) {
    case 5000:
        state.offered.clear();
        state.pending.clear();
        state.offering = true;
        break;
    case 5001:
        if (state.offering)
            state.offered.push_back(Utf8(gbk));
        break;
    case 5049:
        Collect(state);
        SendNextPending(session, state);
        break;
    case 5050:
        session.imageSize = 0;
        info.Clear();
        state.files.clear();
        break;
    case 5060:
        info.SetModality(gbk);
        WriteStudyRows(session);
        break;
    case 5065:
        WriteSeriesRow(session);
        break;
    case 5069:
        state.files.emplace_back(text.toUtf8().toStdString(), info.Field(Code::InstanceUID));
        WriteImageRow(session);
        break;
    case 5075:
        WritePatientRow(session);
        break;
    case 5099:
        CopyFiles(session, state);
        SendNextPending(session, state);
        break;
    default:
        break;
    }
}

void ImageStore::Collect(SessionState& state)
{
    state.offering = false;
    state.pending.clear();
    for (const std::string& uid : state.offered)
        if (!uid.empty() && !StudyStored(m_db, uid))
            state.pending.push_back(uid);
    state.offered.clear();
}

void ImageStore::SendNextPending(CClientSession& session, SessionState& state)
{
    std::string next;
    if (!state.pending.empty()) {
        next = state.pending.front();
        state.pending.pop_front();
    }
    m_link.SendText(session.Connection(), 5050, next);
}

void ImageStore::WriteStudyRows(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::StudyUID));
    if (platform::IsNull(uid)) {
        LOG_WARNING("image store: a study without StudyUID is not written");
        return;
    }
    if (m_db.IsOpen()) {
        platform::Status s = m_db.Execute("INSERT OR IGNORE INTO studykey (StudyUID) VALUES (?1)", {uid});
        if (!s.ok())
            LOG_ERROR("image store: studykey row not written: " << s.text());
    }
    auto text = [&](int code) { return TextValue(info.Field(code)); };
    WriteRow(m_db, "study", {"StudyUID", uid, false},
             {{"PatientID", text(Code::PatientID), true},
              {"StudyUID", uid, true},
              {"StudyID", text(Code::StudyID), true},
              {"ExamType", text(Code::ExamType), true},
              {"BodyPart", text(Code::BodyPart), true},
              {"ExamMothed", text(Code::ExamMothed), true},
              {"ExamTech", text(Code::ExamTech), true},
              {"Description", text(Code::StudyDescription), true},
              {"StudyDate", StudyDateText(info.Field(Code::StudyDate)), true},
              {"Modality", TextValue(info.Modality()), true},
              {"SaveDate", platform::DateTime::Now().ToText(), false}});
}

void ImageStore::WriteSeriesRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::SerInsUID));
    WriteRow(m_db, "series", {"SerInsUID", uid, false},
             {{"SerInsUID", uid, true},
              {"StudyUID", TextValue(info.Field(Code::StudyUID)), true},
              {"Description", TextValue(info.Field(Code::SeriesDescription)), true}});
}

void ImageStore::WriteImageRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::InstanceUID));
    WriteRow(m_db, "image", {"InstanceUID", uid, false},
             {{"InstanceUID", uid, true},
              {"SerInsUID", TextValue(info.Field(Code::SerInsUID)), true},
              {"SOPCLASSUID", TextValue(info.Field(Code::SOPCLASSUID)), true},
              {"ImageSize", std::int64_t{session.imageSize}, true}});
}

void ImageStore::WritePatientRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue id = TextValue(info.Field(Code::PatientID));
    WriteRow(m_db, "patient", {"PatientID", id, false},
             {{"PatientID", id, true},
              {"Name", TextValue(info.Field(Code::Name)), true},
              {"Address", TextValue(info.Field(Code::Address)), true},
              {"Birth", TextValue(info.Field(Code::Birth)), true},
              {"Sex", TextValue(info.Field(Code::Sex)), true},
              {"Tel", TextValue(info.Field(Code::Tel)), true}});
}

void ImageStore::CopyFiles(const CClientSession& session, SessionState& state)
{
    const std::string studyUid = Utf8(session.studyInfo.Field(Code::StudyUID));
    std::vector<std::pair<std::string, std::string>> files = std::move(state.files);
    state.files.clear();
    const std::optional<std::int64_t> ssid = StudyKey(m_db, studyUid);
    if (!ssid || files.empty())
        return;
    const fs::path folder = StudyFolder(*ssid);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        LOG_ERROR("image store: the folder " << folder << " cannot be made");
        return;
    }
    bool failed = false;
    for (const auto& [source, uid] : files)
        if (!CopyOne(source, uid, folder))
            failed = true;
    if (failed && m_db.IsOpen()) {
        // The study is offered again by the next 5049; its series and image rows stay.
        platform::Status s = m_db.Execute("DELETE FROM study WHERE StudyUID = ?1", {SqlValue(studyUid)});
        if (!s.ok())
            LOG_ERROR("image store: " << s.text());
    }
}

bool ImageStore::CopyOne(const std::string& source, const std::string& uidGbk, const fs::path& folder)
{
    // The client names both the source and the target: only a plain UID becomes a
    // name, and only a DICOM file of that very instance is copied.
    if (!platform::IsValidDicomUid(uidGbk)) {
        LOG_WARNING("image store: \"" << platform::LogText(uidGbk) << "\" is no instance UID; nothing copied");
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
        LOG_WARNING("image store: " << platform::LogText(source) << " is not a regular file; nothing copied");
        return false;
    }
    {
        platform::DicomObject object;
        std::optional<std::string> instance;
        if (object.OpenFile(source).ok())
            instance = object.FindText(kSopInstanceUidTag);
        std::string found = instance.value_or(std::string());
        while (!found.empty() && (found.back() == '\0' || found.back() == ' '))
            found.pop_back();
        if (!instance || found != uidGbk) {
            LOG_WARNING("image store: " << platform::LogText(source) << " is not the DICOM object " << uidGbk
                                        << "; nothing copied");
            return false;
        }
    }
    const fs::path target = folder / uidGbk;
    const fs::path temp = folder / ("." + uidGbk + ".copy");
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp);
        LOG_ERROR("image store: copying " << platform::LogText(source) << " to " << target << ": " << ec.message());
        return false;
    }
    return true;
}
