#include "report_server/store/SendQueue.h"

#include "intake/storage/CSendImageCtrl.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::SqlValue;

std::optional<std::int64_t> SingleInteger(platform::Database& db, const std::string& sql, const std::string& key)
{
    platform::Statement select;
    if (!db.IsOpen() || !select.Prepare(db.Handle(), sql).ok() || !select.Bind({SqlValue(key)}).ok() ||
        select.Step() != platform::Statement::StepResult::Row)
        return std::nullopt;
    const SqlValue value = select.Column(0);
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    return std::nullopt;
}

std::optional<std::string> ImageSopClass(platform::Database& db, const std::string& instance)
{
    platform::Statement select;
    if (!db.IsOpen() || !select.Prepare(db.Handle(), "SELECT SOPCLASSUID FROM image WHERE InstanceUID = ?1").ok() ||
        !select.Bind({SqlValue(instance)}).ok() || select.Step() != platform::Statement::StepResult::Row)
        return std::nullopt;
    const SqlValue value = select.Column(0);
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    return std::string();
}

}  // namespace

SendQueue::SendQueue(platform::Database& db, ISessionHolds& sessions, ISessionLink& link, CSendImageCtrl& control,
                     const ImageStore& store, fs::path tempFolder)
    : m_db(db),
      m_sessions(sessions),
      m_link(link),
      m_control(control),
      m_store(store),
      m_tempFolder(std::move(tempFolder))
{
    m_cookie = m_control.Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == 1 && args.size() == 2)
            OnSendError(args[1].ToI4().value_or(2));
    });
}

SendQueue::~SendQueue() { m_control.Events().Unadvise(m_cookie); }

void SendQueue::OnSendRequest(CClientSession& session, const QString& studyUid)
{
    // The answer 18 tells the client its study is queued: it goes only once the
    // job is on disk. A request that makes no job is logged with its reason and
    // not answered.
    const std::string uid = studyUid.toUtf8().toStdString();
    // Sending patient data to an address the client names needs a user.
    if (!session.LoggedIn()) {
        LOG_WARNING("send request from " << platform::LogText(session.RemoteTitle()) << " refused: not logged in");
        return;
    }
    // Job files hold the address in GBK, like every text file of the system.
    const std::optional<std::string> address = platform::Utf8ToGbk(session.targetAddress);
    if (session.targetPort < 1 || session.targetPort > 65535 || !address || address->empty() ||
        address->size() > 127) {
        LOG_WARNING("send request for " << platform::LogText(uid) << " refused: no valid target address and port");
        return;
    }
    const bool stored = SingleInteger(m_db, "SELECT 1 FROM study WHERE StudyUID = ?1", uid).has_value();
    const std::optional<std::int64_t> ssid =
        SingleInteger(m_db, "SELECT ssid FROM studykey WHERE StudyUID = ?1", uid);
    if (!stored || !ssid) {
        LOG_WARNING("send request for " << platform::LogText(uid) << " refused: the study is not stored");
        return;
    }
    SendJobRecord record;
    record.port = session.targetPort;
    record.ssid = static_cast<std::uint32_t>(*ssid);
    record.address = *address;
    // The job's file is written and synced on the worker; the client's answer
    // (and its later commands) wait for it.
    struct Written {
        bool kept = false;  // the job file and its name are on disk
        platform::Status status;
        fs::path file;
        std::vector<fs::path> leftovers;
        std::int32_t counter = 0;
    };
    m_sessions.Hold(session);
    const std::uint64_t sessionId = session.Id();
    m_worker.Run<Written>(
        [record, folder = m_tempFolder, createdAt = static_cast<long long>(session.createdAt),
         counter = session.jobCounter](const FileWorker&) {
            Written out;
            out.counter = counter;
            std::error_code ec;
            fs::create_directories(folder, ec);
            out.status = record.WriteNew(folder, createdAt, out.counter, out.file, out.leftovers);
            out.kept = out.status.ok();
            return out;
        },
        [this, sessionId, uid](Written out) {
            m_toRemove.insert(m_toRemove.end(), out.leftovers.begin(), out.leftovers.end());
            if (out.kept) {
                m_jobs.push_back({out.file});
                ScheduleTick();
            } else {
                LOG_ERROR("send request for " << platform::LogText(uid) << " refused: the job cannot be kept: "
                                              << out.status.text());
            }
            m_sessions.Answer(sessionId, [&](CClientSession& s) {
                s.jobCounter = out.counter;
                if (out.kept)
                    m_link.SendText(s.Connection(), 18, uid);
            });
        });
}

void SendQueue::StartupScan()
{
    // A job file whose writing was cut off by the server's end never got its
    // name: what it left goes.
    SendJobRecord::RemoveAbandonedParts(m_tempFolder);
    std::vector<std::pair<std::pair<long long, long long>, fs::path>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_tempFolder, ec))
        if (SendJobRecord::IsJobFile(entry))
            found.emplace_back(*SendJobRecord::NameOrder(entry.path().filename().string()), entry.path());
    std::sort(found.begin(), found.end());
    for (const auto& [order, path] : found)
        m_jobs.push_back({path});
}

void SendQueue::ScheduleTick()
{
    if (m_tickPosted)
        return;
    m_tickPosted = true;
    QTimer::singleShot(0, &m_anchor, [this] {
        m_tickPosted = false;
        Tick();
    });
}

void SendQueue::Tick()
{
    RemoveFinished();
    if (m_control.GetCount() != 0)
        return;  // a send is running
    if (!m_current) {
        if (!StartFirstReadyJob())
            return;
    }
    // The next file of the current job that has its image row.
    while (!m_files.empty()) {
        const std::string name = m_files.front();
        m_files.pop_front();
        const std::optional<std::string> sopClass = ImageSopClass(m_db, name);
        if (!sopClass)
            continue;
        const long gate = m_control.GetGate(0);
        if (gate == 0)
            break;
        m_control.SetInfo(gate, 0, QString::fromStdString(*sopClass));
        m_control.SetInfo(gate, 1, QString::fromStdString(name));
        m_control.SetInfo(gate, 4, QString::fromStdString(m_store.ImageFile(m_ssid, name).string()));
        m_control.SendBegin(gate);  // its result comes as SendError
        return;
    }
    // Nothing (more) to send that has a row: the job is over.
    if (m_current && m_files.empty() && m_control.GetCount() == 0)
        FinishCurrentJob();
}

bool SendQueue::StartFirstReadyJob()
{
    const auto now = std::chrono::steady_clock::now();
    auto ready = std::find_if(m_jobs.begin(), m_jobs.end(), [now](const Job& j) { return j.notBefore <= now; });
    if (ready == m_jobs.end())
        return false;
    if (ready != m_jobs.begin()) {
        Job job = *ready;
        m_jobs.erase(ready);
        m_jobs.push_front(job);
    }
    while (long gate = m_control.GetGate(0))
        if (!m_control.CloseGate(m_control.GetInfo(gate, 3)))
            break;
    const std::optional<SendJobRecord> record = SendJobRecord::ReadFile(m_jobs.front().file);
    if (!record) {
        LOG_WARNING("send job " << m_jobs.front().file << " cannot be read; dropped");
        m_jobs.pop_front();
        return false;
    }
    if (!m_control.CreateGate(kGateTitle, m_control.GetHostName(), record->port,
                              platform::GbkToQStringReplacing(record->address)))
        return false;  // tried again on the next tick
    m_ssid = record->ssid;
    m_files.clear();
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_store.StudyFolder(m_ssid), ec)) {
        const std::string name = entry.path().filename().string();
        // Only instance files: names the image store gives them.
        if (platform::IsValidDicomUid(name) && entry.is_regular_file(ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    m_files.assign(names.begin(), names.end());
    m_current = true;
    return true;
}

void SendQueue::FinishCurrentJob()
{
    m_current = false;
    if (m_jobs.empty())
        return;
    // Its file goes, so the job is not sent again after a restart; until then
    // it is not sent again either, being out of the queue.
    m_toRemove.push_back(m_jobs.front().file);
    m_jobs.pop_front();
    RemoveFinished();
    ScheduleTick();
}

void SendQueue::RemoveFinished()
{
    if (m_removing || m_toRemove.empty())
        return;
    m_removing = true;
    struct Removed {
        std::vector<std::pair<fs::path, int>> failed;  // file, errno
        std::string unsynced;  // why the folder could not be synced
    };
    m_worker.Run<Removed>(
        [files = m_toRemove, folder = m_tempFolder](const FileWorker&) {
            Removed out;
            bool any = false;
            for (const fs::path& file : files) {
                if (::unlink(file.c_str()) == 0)
                    any = true;
                else if (errno != ENOENT)
                    out.failed.emplace_back(file, errno);
            }
            // The removals are on disk, so a job is not found again after a
            // power loss either.
            if (any && !platform::SyncFolderOf(folder / "."))
                out.unsynced = std::strerror(errno);
            return out;
        },
        [this, files = m_toRemove](Removed out) {
            m_removing = false;
            std::vector<fs::path> left;
            for (const auto& [file, error] : out.failed) {
                left.push_back(file);
                if (m_removalsFailed.insert(file).second)
                    LOG_ERROR("send job " << file << " is finished but cannot be removed: " << std::strerror(error)
                                          << "; tried again");
            }
            for (const fs::path& file : files)
                if (std::find(left.begin(), left.end(), file) == left.end() && m_removalsFailed.erase(file))
                    LOG_INFO("send job " << file << " removed");
            if (!out.unsynced.empty())
                LOG_ERROR("send jobs: the removals in " << m_tempFolder << " cannot be synced: " << out.unsynced);
            // What was added meanwhile stays; what was removed goes.
            std::erase_if(m_toRemove, [&](const fs::path& f) {
                return std::find(files.begin(), files.end(), f) != files.end() &&
                       std::find(left.begin(), left.end(), f) == left.end();
            });
        });
}

void SendQueue::OnSendError(long code)
{
    if (!m_current || m_jobs.empty())
        return;
    if (code == 2) {
        // Parked at the back, its file kept: later jobs go first and this one is
        // tried again after a pause that grows with each failure.
        m_files.clear();
        m_current = false;
        Job job = m_jobs.front();
        m_jobs.pop_front();
        ++job.failures;
        auto pause = m_firstPause * (1LL << std::min(job.failures - 1, 16));
        if (pause > kLongestPause)
            pause = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestPause);
        job.notBefore = std::chrono::steady_clock::now() + pause;
        LOG_WARNING("send job " << job.file << " failed; tried again in " << pause.count() << " ms");
        m_jobs.push_back(job);
        ScheduleTick();
        return;
    }
    if (code != 0)
        LOG_WARNING("send job " << m_jobs.front().file << ": a file was refused (" << code << ")");
    ScheduleTick();  // the next file at once, or the job's end
}
