#pragma once
// The report server's image store: the link commands 5000-5099 with which a
// client outside the system offers studies, learns which the server still wants,
// sends each study's patient, study, series and image fields (rows of the report
// database) and has its image files copied under the back path as
// image/<ssid>/<instance uid>. A study counts as stored (its study row is
// written, and it is no longer asked for) only once every file it names is in
// its folder, synced; a file that can never be read (its bytes are no DICOM
// object this system reads) is refused for good, logged once and its image row
// dropped. Offers, the pending list and the file queue belong to the session
// that sent them, so two storing clients never mix studies.
//
// The study key row is written at 5060; the series, image and patient rows a
// study sends are kept until its 5099 and written then, with the study row, in
// one transaction once its copies are durable. The copies run on the store's
// own worker (FileWorker): the session is held meanwhile (its client's later
// commands wait, ISessionHolds) and answered 5050 when the study is
// stored, while the server answers every other client. Server (UI) thread;
// database and copy failures are logged, never sent.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/ISessionHolds.h"
#include "report_server/sessions/ISessionLink.h"
#include "report_server/store/FileWorker.h"
#include "report_server/store/StudyFileCopy.h"

#include "platform/records/Database.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ImageStore {
public:
    // backPath: the folder the image folders go under (read at each 5099).
    ImageStore(platform::Database& db, ISessionHolds& sessions, ISessionLink& link,
               std::function<std::string()> backPath);

    // A text command 5000-5099 of a session (5070, the image size, is a long the
    // sessions keep themselves).
    void OnCommand(CClientSession& session, std::int32_t command, const QString& text);

    // The file of an instance of the study with key ssid.
    std::filesystem::path ImageFile(std::int64_t ssid, const std::string& instanceUid) const;
    std::filesystem::path StudyFolder(std::int64_t ssid) const;

    // The session has ended: what was kept for it goes (a study whose copies
    // are under way is still written down, unanswered).
    void SessionEnded(std::uint64_t sessionId) { m_states.erase(sessionId); }

    // Answers still to come: stores under way, long offers being looked up.
    std::size_t AnswersPending() const { return m_worker.Pending() + m_collecting; }

    // The longest the store looks up offered studies before it lets other
    // clients be served (10 ms; tests shorten it).
    void SetCollectSlice(std::chrono::milliseconds slice) { m_collectSlice = slice; }

    // A row to write: its key, and its columns (compared ones decide whether a
    // stored row is left as it is).
    struct Column {
        const char* name;
        platform::SqlValue value;
        bool compared;
    };
    struct RowWrite {
        const char* table;
        Column key;
        std::vector<Column> columns;
    };

private:
    struct SessionState {
        bool offering = false;
        std::vector<std::string> offered;
        std::deque<std::string> pending;
        std::vector<StudyFile> files;
        std::vector<RowWrite> rows;  // series, image and patient rows in the order sent
    };
    // What a study's 5099 writes once its copies are done.
    struct StudyCommit {
        std::string studyUid;  // UTF-8
        bool hasKey = false;
        std::vector<RowWrite> rows;
        RowWrite studyRow;
        std::vector<StudyFile> files;
    };
    SessionState& StateOf(const CClientSession& session) { return m_states[session.Id()]; }

    void SendNextPending(CClientSession& session, SessionState& state);
    // 5049: the offered studies the server still wants become the pending list.
    void Collect(CClientSession& session, SessionState& state);
    // Looks up offered studies from next on for one slice of time; the index
    // after the last one looked up.
    std::size_t CollectSome(std::uint64_t sessionId, const std::vector<std::string>& offered, std::size_t next);
    void ContinueCollect(std::uint64_t sessionId, std::shared_ptr<const std::vector<std::string>> offered,
                         std::size_t next);
    bool StudyComplete(const std::string& studyUidUtf8);
    void WriteStudyKey(const CClientSession& session);
    static RowWrite StudyRow(const CClientSession& session);
    static RowWrite SeriesRow(const CClientSession& session);
    static RowWrite ImageRow(const CClientSession& session);
    static RowWrite PatientRow(const CClientSession& session);
    void StoreStudy(CClientSession& session, SessionState& state);
    // copy: what the worker did with the study's files (null when it had none
    // to copy or no key).
    void Commit(const StudyCommit& commit, const StudyCopy* copy);
    void ForgetImage(const std::string& studyUid, const std::string& uidGbk);

    platform::Database& m_db;
    ISessionHolds& m_sessions;
    ISessionLink& m_link;
    std::function<std::string()> m_backPath;
    std::map<std::uint64_t, SessionState> m_states;  // by session id
    std::size_t m_collecting = 0;
    std::chrono::milliseconds m_collectSlice{10};
    QObject m_anchor;  // posted slices of a long offer die with the store
    FileWorker m_worker{"image store"};  // last: joined before the rest goes
};
