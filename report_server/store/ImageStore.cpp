/*
 * Stores studies that clients send. Field commands fill the session's study record; other commands
 * gather an offer of study UIDs, queue row writes and file pairs, and finally store the study. An
 * offer is checked in time slices between other events while its session is held, and
 * StudyComplete decides from the study row, the image rows and a folder listing whether each study
 * is still wanted. StoreStudy copies the files on m_worker; Commit then writes the queued rows in
 * one transaction and writes the study row only when every file arrived. A held session is
 * answered by SendNextPending with the next wanted UID.
 */
#include "report_server/store/ImageStore.h"

#include "report_server/database/RequestDates.h"

#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"
#include "platform/records/DateTime.h"
#include "platform/text/GbkCodec.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <unordered_set>

namespace {

namespace fs = std::filesystem;
using platform::SqlValue;
using Code = StudyInfoRecord::Code;

using Column = ImageStore::Column;
using RowWrite = ImageStore::RowWrite;

// Decodes GBK strictly and, when that gives nullopt, uses the decoding that replaces bad bytes, so
// any text yields some UTF-8.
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
    // Compares text forms, so a stored integer 42 matches a wanted text "42". A value that is
    // neither text nor integer reads as empty, and null-ness must agree as well.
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
void WriteRow(platform::Database& db, const RowWrite& row)
{
    const std::string table = row.table;
    const Column& key = row.key;
    const std::vector<Column>& columns = row.columns;
    // Without a key the row could not be found again, so it is skipped rather than inserted.
    if (platform::IsNull(key.value)) {
        LOG_WARNING("image store: a " << table << " row without " << key.name << " is not written");
        return;
    }
    if (!db.IsOpen())
        return;
    std::string compared;
    std::vector<const Column*> comparedColumns;
    // comparedColumns keeps the order of the SELECT list, so result column i belongs to
    // comparedColumns[i].
    for (const Column& c : columns)
        if (c.compared) {
            compared += (compared.empty() ? "" : ", ") + std::string(c.name);
            comparedColumns.push_back(&c);
        }
    // Kept prepared: a study writes its rows by the thousand.
    platform::Status s;
    // With no compared columns the query is SELECT 1, which only tells whether the row exists.
    // Example: comparing PatientID and StudyUID on study gives "SELECT PatientID, StudyUID FROM
    // study WHERE StudyUID = ?1".
    platform::Statement* select = db.Cached("SELECT " + (compared.empty() ? std::string("1") : compared) + " FROM " +
                                                table + " WHERE " + key.name + " = ?1",
                                            &s);
    if (select)
        s = select->Bind({key.value});
    if (!s.ok()) {
        LOG_ERROR("image store: " << table << ": " << s.text());
        return;
    }
    const platform::Statement::StepResult step = select->Step();
    if (step == platform::Statement::StepResult::Error) {
        LOG_ERROR("image store: " << table << ": " << select->LastError().text());
        // Reset before leaving, here and below, so the cached statement can be bound again for the
        // next row.
        select->Reset();
        return;
    }
    const bool exists = step == platform::Statement::StepResult::Row;
    // A missing row leaves same false at once; otherwise the loop stops at the first compared
    // column that differs.
    bool same = exists;
    for (std::size_t i = 0; i < comparedColumns.size() && same; ++i)
        same = SameValue(select->Column(static_cast<int>(i)), comparedColumns[i]->value);
    select->Reset();
    if (same)
        return;
    std::vector<SqlValue> values;
    std::string sql;
    // Every column is rewritten, compared or not. Columns a and b with key k build "UPDATE t SET a
    // = ?1, b = ?2 WHERE k = ?3", with values a, b, k.
    if (exists) {
        sql = "UPDATE " + table + " SET ";
        for (const Column& c : columns) {
            values.push_back(c.value);
            sql += (values.size() > 1 ? ", " : "") + std::string(c.name) + " = ?" + std::to_string(values.size());
        }
        values.push_back(key.value);
        sql += " WHERE " + std::string(key.name) + " = ?" + std::to_string(values.size());
    } else {
        // Columns a and b build "INSERT INTO t (a, b) VALUES (?1, ?2)". The key is stored only
        // through its own entry in columns, which each row builder below gives.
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

// Gives the studykey row's ssid. A closed database, a failed prepare or bind, no row, or a
// non-integer value each give nullopt.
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

// Any failure reads as no row, which makes the study count as wanted.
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
        // Rows whose InstanceUID is not text are left out of the list.
        if (const auto* text = std::get_if<std::string>(&uid))
            uids.push_back(*text);
    }
}

// "YYYY-MM-DD 00:00:00" of a typed study date.
std::string StudyDateText(const std::string& typed)
{
    const CalendarDate date = ReadTypedDate(typed, ShortYear::AddCentury);
    return date.IsoText() + " 00:00:00";
}

}  // namespace

ImageStore::ImageStore(platform::Database& db, ISessionHolds& sessions, ISessionLink& link,
                       std::function<std::string()> backPath)
    : m_db(db), m_sessions(sessions), m_link(link), m_backPath(std::move(backPath))
{
}

// m_backPath is asked on each call, so the folder follows a changed back path; backPath "/data"
// and ssid 12 give /data/image/12.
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
    // Text that cannot be converted to GBK counts as empty.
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
    // Fields are set before the switch, so 5065 and 5075 build their rows with the description or
    // address just received.
    if (auto field = kFields.find(command); field != kFields.end())
        info.SetField(field->second, gbk);
    switch (command) {
    case 5000:
        // Starts a new offer, dropping any earlier offered and pending UIDs.
        state.offered.clear();
        state.pending.clear();
        state.offering = true;
        break;
    case 5001:
        // UIDs are taken only between 5000 and 5049, and are stored as UTF-8 for the database
        // queries.
        if (state.offering)
            state.offered.push_back(Utf8(gbk));
        break;
    case 5049:
        Collect(session, state);  // answers once the offer is looked up
        break;
    case 5050:
        // Resets the per-study state, so the files and rows of an unfinished study are dropped.
        session.imageSize = 0;
        info.Clear();
        state.files.clear();
        state.rows.clear();
        break;
    case 5060:
        info.SetModality(gbk);
        // The studykey row is written at once, outside any transaction, so StoreStudy can later
        // find its ssid.
        WriteStudyKey(session);
        break;
    case 5065:
        state.rows.push_back(SeriesRow(session));
        break;
    case 5069:
        // Pairs the file path, kept as UTF-8 from the command text, with the current instance UID,
        // which stays GBK.
        state.files.push_back({text.toUtf8().toStdString(), info.Field(Code::InstanceUID)});
        state.rows.push_back(ImageRow(session));
        break;
    case 5075:
        state.rows.push_back(PatientRow(session));
        break;
    case 5099:
        StoreStudy(session, state);  // answers once the study is stored
        break;
    default:
        break;
    }
}

void ImageStore::Collect(CClientSession& session, SessionState& state)
{
    // The moved-from vector is cleared to a known empty state for the next offer.
    state.offering = false;
    state.pending.clear();
    auto offered = std::make_shared<const std::vector<std::string>>(std::move(state.offered));
    state.offered.clear();
    const std::uint64_t sessionId = session.Id();
    // The first slice runs at once. An empty offer gives next 0, equal to its size, so the client
    // is answered immediately with no hold.
    const std::size_t next = offered->empty() ? 0 : CollectSome(sessionId, *offered, 0);
    if (next == offered->size()) {
        SendNextPending(session, state);
        return;
    }
    // A long offer is looked up a slice at a time, other clients served between
    // slices; its client's answer (and later commands) wait.
    m_sessions.Hold(session);
    // m_collecting counts the offers still being looked up across slices.
    ++m_collecting;
    ContinueCollect(sessionId, offered, next);
}

std::size_t ImageStore::CollectSome(std::uint64_t sessionId, const std::vector<std::string>& offered,
                                    std::size_t next)
{
    auto state = m_states.find(sessionId);
    // Returning the offer's size ends the chain of slices in ContinueCollect.
    if (state == m_states.end())
        return offered.size();  // the session has gone
    const auto end = std::chrono::steady_clock::now() + m_collectSlice;
    // The do-while checks at least one UID per slice, so a lookup always advances even when one
    // check outlasts m_collectSlice.
    do {
        const std::string& uid = offered[next];
        // Empty UIDs and studies already stored are skipped; only wanted studies become pending.
        if (!uid.empty() && !StudyComplete(uid))
            state->second.pending.push_back(uid);
    } while (++next < offered.size() && std::chrono::steady_clock::now() < end);
    return next;
}

void ImageStore::ContinueCollect(std::uint64_t sessionId, std::shared_ptr<const std::vector<std::string>> offered,
                                 std::size_t next)
{
    if (next < offered->size()) {
        // A zero-delay single shot runs after the events already queued. Because it is tied to
        // m_anchor, it is dropped if the store is destroyed first.
        QTimer::singleShot(0, &m_anchor, [this, sessionId, offered, next] {
            ContinueCollect(sessionId, offered, CollectSome(sessionId, *offered, next));
        });
        return;
    }
    --m_collecting;
    // The answer goes by session id; the session and its state are looked up again when it runs.
    m_sessions.Answer(sessionId, [this](CClientSession& session) { SendNextPending(session, StateOf(session)); });
}

void ImageStore::SendNextPending(CClientSession& session, SessionState& state)
{
    std::string next;
    // With nothing pending, an empty text is sent.
    if (!state.pending.empty()) {
        next = state.pending.front();
        state.pending.pop_front();
    }
    m_link.SendText(session.Connection(), 5050, next);
}

bool ImageStore::StudyComplete(const std::string& studyUidUtf8)
{
    // Each read failure below gives false, so a study in doubt is asked for again.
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
    // One listing of the folder rather than a look-up of each file.
    std::unordered_set<std::string> held;
    std::error_code ec;
    // The error_code form turns a missing or unreadable folder into an empty listing, so every
    // valid instance counts as absent.
    for (const auto& entry : fs::directory_iterator(StudyFolder(*ssid), ec))
        if (entry.is_regular_file(ec))
            held.insert(entry.path().filename().string());
    // Rows whose UID fails IsValidDicomUid need no file, matching ForgetImage, which leaves such
    // rows in place.
    for (const std::string& uid : *instances)
        if (platform::IsValidDicomUid(uid) && held.count(uid) == 0)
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
        // Repeated 5060 commands for one study keep its first ssid.
        platform::Status s = m_db.Execute("INSERT OR IGNORE INTO studykey (StudyUID) VALUES (?1)", {uid});
        if (!s.ok())
            LOG_ERROR("image store: studykey row not written: " << s.text());
    }
}

ImageStore::RowWrite ImageStore::StudyRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::StudyUID));
    auto text = [&](int code) { return TextValue(info.Field(code)); };
    // The key entry is not compared because StudyUID is compared as a column. SaveDate is not
    // compared, so an unchanged study is not rewritten just for a new time, but a changed study
    // also gets a new SaveDate. StudyDate bypasses TextValue, so it is never stored as NULL.
    return {"study",
            {"StudyUID", uid, false},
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
             {"SaveDate", platform::DateTime::Now().ToText(), false}}};
}

ImageStore::RowWrite ImageStore::SeriesRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::SerInsUID));
    return {"series",
            {"SerInsUID", uid, false},
            {{"SerInsUID", uid, true},
             {"StudyUID", TextValue(info.Field(Code::StudyUID)), true},
             {"Description", TextValue(info.Field(Code::SeriesDescription)), true}}};
}

// ImageSize is taken from session.imageSize when 5069 arrives; 5050 resets it to 0.
ImageStore::RowWrite ImageStore::ImageRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue uid = TextValue(info.Field(Code::InstanceUID));
    return {"image",
            {"InstanceUID", uid, false},
            {{"InstanceUID", uid, true},
             {"SerInsUID", TextValue(info.Field(Code::SerInsUID)), true},
             {"SOPCLASSUID", TextValue(info.Field(Code::SOPCLASSUID)), true},
             {"ImageSize", std::int64_t{session.imageSize}, true}}};
}

ImageStore::RowWrite ImageStore::PatientRow(const CClientSession& session)
{
    const StudyInfoRecord& info = session.studyInfo;
    const SqlValue id = TextValue(info.Field(Code::PatientID));
    return {"patient",
            {"PatientID", id, false},
            {{"PatientID", id, true},
             {"Name", TextValue(info.Field(Code::Name)), true},
             {"Address", TextValue(info.Field(Code::Address)), true},
             {"Birth", TextValue(info.Field(Code::Birth)), true},
             {"Sex", TextValue(info.Field(Code::Sex)), true},
             {"Tel", TextValue(info.Field(Code::Tel)), true}}};
}

void ImageStore::StoreStudy(CClientSession& session, SessionState& state)
{
    StudyCommit commit;
    commit.studyUid = Utf8(session.studyInfo.Field(Code::StudyUID));
    commit.rows = std::move(state.rows);
    commit.files = std::move(state.files);
    state.rows.clear();
    state.files.clear();
    std::optional<std::int64_t> ssid;
    // An empty StudyUID skips the key lookup; hasKey stays false, and Commit writes only the
    // queued rows.
    if (!commit.studyUid.empty()) {
        ssid = StudyKey(m_db, commit.studyUid);
        if (!ssid)
            LOG_WARNING("image store: study " << platform::LogText(commit.studyUid) << " has no key; nothing stored");
    }
    commit.hasKey = ssid.has_value();
    commit.studyRow = StudyRow(session);
    // Without a key, or with no files, nothing is copied. Commit runs now with no copy result,
    // which counts as complete, and the client is answered at once.
    if (!ssid || commit.files.empty()) {
        Commit(commit, nullptr);
        SendNextPending(session, state);
        return;
    }
    // The copies and their syncs take the worker; the client's answer waits for
    // them, its later commands with it, and every other client is served.
    m_sessions.Hold(session);
    const std::uint64_t sessionId = session.Id();
    const fs::path folder = StudyFolder(*ssid);
    m_worker.Run<StudyCopy>(
        [folder, files = commit.files](const FileWorker& worker) {
            return CopyStudyFiles(folder, files, [&worker] { return worker.Stopping(); });
        },
        [this, sessionId, commit](StudyCopy copy) {
            Commit(commit, &copy);
            m_sessions.Answer(sessionId, [this](CClientSession& session) { SendNextPending(session, StateOf(session)); });
        });
}

void ImageStore::Commit(const StudyCommit& commit, const StudyCopy* copy)
{
    if (!m_db.IsOpen())
        return;
    // The study's rows in one transaction. The study row says the study is
    // stored: it is written only once every file it names is in its folder,
    // synced, so a store cut off anywhere before (a link that drops, a server
    // that dies) leaves the study wanted again.
    platform::Transaction transaction(m_db);
    // A transaction that did not begin writes nothing, not even the queued rows.
    if (!transaction.Begun().ok()) {
        LOG_ERROR("image store: study " << platform::LogText(commit.studyUid)
                                        << " not written: " << transaction.Begun().text());
        return;
    }
    // Rows are written in arrival order: series, image and patient rows as their commands came.
    for (const RowWrite& row : commit.rows)
        WriteRow(m_db, row);
    if (commit.hasKey) {
        bool complete = true;
        if (copy) {
            // Complete needs the copy to report complete and to give one result per file; for
            // example, 3 files with 2 results is incomplete.
            complete = copy->complete && copy->results.size() == commit.files.size();
            // results, held and files are matched by index, up to the shortest length.
            for (std::size_t i = 0; i < copy->results.size() && i < commit.files.size(); ++i)
                if (copy->results[i] == CopyResult::Refused && !copy->held[i])
                    ForgetImage(commit.studyUid, commit.files[i].instanceUid);
        }
        if (complete) {
            WriteRow(m_db, commit.studyRow);
        } else {
            // A study stored before whose files could not all be copied again is
            // offered again by the next 5049; its series and image rows stay.
            platform::Status s = m_db.Execute("DELETE FROM study WHERE StudyUID = ?1", {SqlValue(commit.studyUid)});
            if (!s.ok())
                LOG_ERROR("image store: " << s.text());
        }
    }
    // A failed commit is only logged; both callers answer the client either way.
    if (platform::Status s = transaction.Commit(); !s.ok())
        LOG_ERROR("image store: study " << platform::LogText(commit.studyUid) << " not written: " << s.text());
}

void ImageStore::ForgetImage(const std::string& studyUid, const std::string& uidGbk)
{
    // A file that can never be stored, and none of its instance held: its image
    // row goes, so the study counts as stored without it and is not asked for
    // again.
    if (!platform::IsValidDicomUid(uidGbk))
        return;
    // The UID is converted to UTF-8 to match the stored rows. The delete is limited to this
    // study's series, so another study's row with the same UID stays.
    platform::Status s = m_db.Execute(
        "DELETE FROM image WHERE InstanceUID = ?1 AND SerInsUID IN (SELECT SerInsUID FROM series WHERE StudyUID = ?2)",
        {SqlValue(Utf8(uidGbk)), SqlValue(studyUid)});
    if (!s.ok())
        LOG_ERROR("image store: " << s.text());
}
