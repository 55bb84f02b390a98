#include "report_server/store/ImageStore.h"

#include "report_server/database/RequestDates.h"

#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/paths/PathNames.h"
#include "platform/records/DateTime.h"
#include "platform/settings/AtomicFile.h"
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

bool StudyRowExists(platform::Database& db, const std::string& studyUidUtf8)
{
    platform::Statement select;
    return db.IsOpen() && select.Prepare(db.Handle(), "SELECT 1 FROM study WHERE StudyUID = ?1").ok() &&
           select.Bind({SqlValue(studyUidUtf8)}).ok() && select.Step() == platform::Statement::StepResult::Row;
}

// The instance UIDs of a study's image rows (through its series rows); nullopt
// when they cannot be read.
std::optional<std::vector<std::string>> StudyInstances(platform::Database& db, const std::string& studyUidUtf8)
{
    platform::Statement select;
    if (!db.IsOpen() ||
        !select.Prepare(db.Handle(), "SELECT image.InstanceUID FROM image JOIN series ON image.SerInsUID = "
                                     "series.SerInsUID WHERE series.StudyUID = ?1")
             .ok() ||
        !select.Bind({SqlValue(studyUidUtf8)}).ok())
        return std::nullopt;
    std::vector<std::string> uids;
    for (;;) {
        const platform::Statement::StepResult step = select.Step();
        if (step == platform::Statement::StepResult::Done)
            return uids;
        if (step == platform::Statement::StepResult::Error)
            return std::nullopt;
        const SqlValue uid = select.Column(0);
        if (const auto* text = std::get_if<std::string>(&uid))
            uids.push_back(*text);
    }
}

bool SyncFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// A copy left by a copy that never finished: ".<instance uid>.copy".
bool IsCopyInProgressName(const std::string& name)
{
    constexpr std::string_view kSuffix = ".copy";
    return name.size() > 1 + kSuffix.size() && name.front() == '.' && name.ends_with(kSuffix) &&
           platform::IsValidDicomUid(std::string_view(name).substr(1, name.size() - 1 - kSuffix.size()));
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
        WriteStudyKey(session);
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
        StoreStudy(session, state);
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
        if (!uid.empty() && !StudyComplete(uid))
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

bool ImageStore::StudyComplete(const std::string& studyUidUtf8)
{
    if (!StudyRowExists(m_db, studyUidUtf8))
        return false;
    // A study row of an earlier run whose files never all arrived (a store cut
    // off after its rows were written): the study is wanted again.
    const std::optional<std::vector<std::string>> instances = StudyInstances(m_db, studyUidUtf8);
    if (!instances)
        return false;
    if (instances->empty())
        return true;  // a study stored without images
    const std::optional<std::int64_t> ssid = StudyKey(m_db, studyUidUtf8);
    if (!ssid)
        return false;
    std::error_code ec;
    for (const std::string& uid : *instances)
        if (platform::IsValidDicomUid(uid) && !fs::is_regular_file(ImageFile(*ssid, uid), ec))
            return false;
    return true;
}

void ImageStore::WriteStudyKey(const CClientSession& session)
{
    const SqlValue uid = TextValue(session.studyInfo.Field(Code::StudyUID));
    if (platform::IsNull(uid)) {
        LOG_WARNING("image store: a study without StudyUID is not written");
        return;
    }
    if (m_db.IsOpen()) {
        platform::Status s = m_db.Execute("INSERT OR IGNORE INTO studykey (StudyUID) VALUES (?1)", {uid});
        if (!s.ok())
            LOG_ERROR("image store: studykey row not written: " << s.text());
    }
}

void ImageStore::WriteStudyRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::StudyUID));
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

void ImageStore::StoreStudy(const CClientSession& session, SessionState& state)
{
    const std::string studyUid = Utf8(session.studyInfo.Field(Code::StudyUID));
    std::vector<std::pair<std::string, std::string>> files = std::move(state.files);
    state.files.clear();
    if (studyUid.empty())
        return;
    const std::optional<std::int64_t> ssid = StudyKey(m_db, studyUid);
    if (!ssid) {
        LOG_WARNING("image store: study " << platform::LogText(studyUid) << " has no key; nothing stored");
        return;
    }
    // The study row says the study is stored: it is written only once every file
    // it names is in its folder, synced, so a store cut off anywhere before (a
    // link that drops, a server that dies) leaves the study wanted again.
    if (CopyFiles(studyUid, *ssid, files)) {
        WriteStudyRow(session);
    } else if (m_db.IsOpen()) {
        // A study stored before whose files could not all be copied again is
        // offered again by the next 5049; its series and image rows stay.
        platform::Status s = m_db.Execute("DELETE FROM study WHERE StudyUID = ?1", {SqlValue(studyUid)});
        if (!s.ok())
            LOG_ERROR("image store: " << s.text());
    }
}

bool ImageStore::CopyFiles(const std::string& studyUid, std::int64_t ssid,
                           const std::vector<std::pair<std::string, std::string>>& files)
{
    if (files.empty())
        return true;
    const fs::path folder = StudyFolder(ssid);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        LOG_ERROR("image store: the folder " << folder << " cannot be made");
        return false;
    }
    RemoveUnfinishedCopies(folder);
    bool complete = true;
    for (const auto& [source, uid] : files) {
        switch (CopyOne(source, uid, folder)) {
        case CopyResult::Copied:
            break;
        case CopyResult::Refused:
            ForgetImage(studyUid, uid, folder);
            break;
        case CopyResult::Failed:
            complete = false;
            break;
        }
    }
    // The names the copies took are on disk before the study row says so.
    if (complete && !platform::SyncFolderOf(folder / "."))
        complete = false;
    return complete;
}

void ImageStore::RemoveUnfinishedCopies(const fs::path& folder)
{
    // The server runs once per program folder (its single-instance lock) and
    // copies one study at a time on its own thread: a copy name found here is
    // one a server that died left behind.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsCopyInProgressName(name) && entry.is_regular_file(ec) && fs::remove(entry.path(), ec))
            LOG_INFO("image store: removed the unfinished copy " << entry.path());
    }
}

void ImageStore::ForgetImage(const std::string& studyUid, const std::string& uidGbk, const fs::path& folder)
{
    // A file that can never be stored: its image row goes (unless a file of that
    // instance is held already), so the study counts as stored without it and is
    // not asked for again.
    std::error_code ec;
    if (!platform::IsValidDicomUid(uidGbk) || fs::exists(folder / uidGbk, ec) || !m_db.IsOpen())
        return;
    platform::Status s = m_db.Execute(
        "DELETE FROM image WHERE InstanceUID = ?1 AND SerInsUID IN (SELECT SerInsUID FROM series WHERE StudyUID = ?2)",
        {SqlValue(Utf8(uidGbk)), SqlValue(studyUid)});
    if (!s.ok())
        LOG_ERROR("image store: " << s.text());
}

ImageStore::CopyResult ImageStore::CopyOne(const std::string& source, const std::string& uidGbk,
                                           const fs::path& folder)
{
    // The client names both the source and the target: only a plain UID becomes a
    // name, and only a DICOM file of that very instance is copied.
    if (!platform::IsValidDicomUid(uidGbk)) {
        LOG_WARNING("image store: \"" << platform::LogText(uidGbk) << "\" is no instance UID; nothing copied");
        return CopyResult::Failed;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
        LOG_WARNING("image store: " << platform::LogText(source) << " is not a regular file; nothing copied");
        return CopyResult::Failed;
    }
    {
        platform::DicomObject object;
        const platform::Status opened = object.OpenFile(source);
        if (!opened.ok()) {
            // A file whose bytes cannot be read as DICOM never will be; one that
            // could not be read at all (an I/O error) may be next time.
            const bool forGood = opened.code() == platform::StatusCode::MalformedData;
            LOG_WARNING("image store: " << platform::LogText(source) << " cannot be read: " << opened.text()
                                        << (forGood ? "; refused for good" : "; nothing copied"));
            return forGood ? CopyResult::Refused : CopyResult::Failed;
        }
        std::string found = object.FindText(kSopInstanceUidTag).value_or(std::string());
        while (!found.empty() && (found.back() == '\0' || found.back() == ' '))
            found.pop_back();
        if (found != uidGbk) {
            LOG_WARNING("image store: " << platform::LogText(source) << " holds the instance \""
                                        << platform::LogText(found) << "\", not " << uidGbk << "; nothing copied");
            return CopyResult::Failed;
        }
    }
    const fs::path target = folder / uidGbk;
    const fs::path temp = folder / ("." + uidGbk + ".copy");
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    // The copy's bytes are on disk before it takes the instance's name.
    if (!ec && !SyncFile(temp))
        ec = std::error_code(errno, std::generic_category());
    if (!ec)
        fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        LOG_ERROR("image store: copying " << platform::LogText(source) << " to " << target << ": " << ec.message());
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}
