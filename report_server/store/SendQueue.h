#pragma once
// The report server's send queue: a client's request 17 (study UID, after 1201
// address and 1202 port, from a logged-in session) becomes a job file in the temp
// folder, and only once that file and its name are on disk is it answered 18 (a
// request that makes no job is logged with its reason and not answered). The
// file is written on the queue's own worker (FileWorker) while the session is
// held (its client's later commands wait; other clients are served). Jobs are
// worked off one file at a time, in request order, through the hosted send
// control in plain TCP mode (gate "BACKUPGATE", the host name as calling title).
// A job ends once its last file is answered: its file is removed (and the
// removal synced) on the worker; a removal that fails is logged with its cause
// and tried again on each tick, and the job is not sent again meanwhile. A
// failed or timed out send (code 2) parks the job at the back with a growing
// delay (its file stays). The start-up scan queues job files left by an earlier
// run. Server (UI) thread; failures are logged.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/ISessionHolds.h"
#include "report_server/sessions/ISessionLink.h"
#include "report_server/store/ImageStore.h"
#include "report_server/store/FileWorker.h"
#include "report_server/store/SendJobRecord.h"

#include "platform/automation/EventSource.h"
#include "platform/records/Database.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

class CSendImageCtrl;

class SendQueue {
public:
    static constexpr const char* kGateTitle = "BACKUPGATE";
    static constexpr std::chrono::seconds kLongestPause{300};

    SendQueue(platform::Database& db, ISessionHolds& sessions, ISessionLink& link, CSendImageCtrl& control,
              const ImageStore& store, std::filesystem::path tempFolder);
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Text 17 of a session.
    void OnSendRequest(CClientSession& session, const QString& studyUid);
    // Queues the job files found in the temp folder, oldest request first; the
    // parts of job files a killed server did not finish go.
    void StartupScan();
    // One step of the queue (the server's one-second timer, and at once after
    // each result).
    void Tick();

    // The pause after the first failure of a job; doubles with each (tests shorten it).
    void SetFirstPause(std::chrono::milliseconds pause) { m_firstPause = pause; }

    std::size_t JobCount() const { return m_jobs.size(); }
    bool Sending() const { return m_current; }
    std::uint32_t CurrentStudyKey() const { return m_ssid; }
    std::size_t FilesLeft() const { return m_files.size(); }
    // Files of finished jobs (or of jobs not made) still to be removed.
    std::size_t RemovalsLeft() const { return m_toRemove.size(); }

private:
    struct Job {
        std::filesystem::path file;
        int failures = 0;
        std::chrono::steady_clock::time_point notBefore{};
    };
    void OnSendError(long code);
    bool StartFirstReadyJob();
    void FinishCurrentJob();
    void ScheduleTick();
    // Removes the files in m_toRemove on the worker (one removal at a time).
    void RemoveFinished();

    platform::Database& m_db;
    ISessionHolds& m_sessions;
    ISessionLink& m_link;
    CSendImageCtrl& m_control;
    const ImageStore& m_store;
    std::filesystem::path m_tempFolder;
    platform::SinkCookie m_cookie = 0;
    QObject m_anchor;  // posted ticks die with the queue

    std::deque<Job> m_jobs;          // the first is the current job while one runs
    std::deque<std::string> m_files;  // instance names of the current job still to send
    bool m_current = false;
    std::uint32_t m_ssid = 0;
    bool m_tickPosted = false;
    std::chrono::milliseconds m_firstPause{5000};
    std::vector<std::filesystem::path> m_toRemove;
    std::set<std::filesystem::path> m_removalsFailed;  // logged once each
    bool m_removing = false;
    FileWorker m_worker{"send jobs"};  // last: joined before the rest goes
};
