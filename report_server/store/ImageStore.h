#pragma once
// The report server's image store: the link commands 5000-5099 with which a
// client outside the system offers studies, learns which the server still wants,
// sends each study's patient, study, series and image fields (rows of the report
// database) and has its image files copied under the back path as
// image/<ssid>/<instance uid>. A study counts as stored (its study row is
// written, and it is no longer asked for) only once every file it names is in
// its folder, synced; a file that can never be read (its bytes are no DICOM
// object this system reads) is refused for good, logged once and its image row
// dropped. Offers, the pending list and the file queue belong
// to the session that sent them, so two storing clients never mix studies.
// Server (UI) thread only; database and copy failures are logged, never sent.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/ISessionLink.h"

#include "platform/records/Database.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ImageStore {
public:
    // backPath: the folder the image folders go under (read at each copy).
    ImageStore(platform::Database& db, ISessionLink& link, std::function<std::string()> backPath);

    // A text command 5000-5099 of a session (5070, the image size, is a long the
    // sessions keep themselves).
    void OnCommand(CClientSession& session, std::int32_t command, const QString& text);

    // The file of an instance of the study with key ssid.
    std::filesystem::path ImageFile(std::int64_t ssid, const std::string& instanceUid) const;
    std::filesystem::path StudyFolder(std::int64_t ssid) const;

private:
    struct SessionState {
        std::time_t createdAt = 0;
        std::string title;
        bool offering = false;
        std::vector<std::string> offered;
        std::deque<std::string> pending;
        std::vector<std::pair<std::string, std::string>> files;  // source path, instance UID
    };
    SessionState& StateOf(const CClientSession& session);

    void SendNextPending(CClientSession& session, SessionState& state);
    void Collect(SessionState& state);
    enum class CopyResult { Copied, Refused, Failed };  // Refused: it never can be
    bool StudyComplete(const std::string& studyUidUtf8);
    void WriteStudyKey(const CClientSession& session);
    void WriteStudyRow(const CClientSession& session);
    void WriteSeriesRow(const CClientSession& session);
    void WriteImageRow(const CClientSession& session);
    void WritePatientRow(const CClientSession& session);
    void StoreStudy(const CClientSession& session, SessionState& state);
    // True when every file is in the folder (or refused for good).
    bool CopyFiles(const std::string& studyUid, std::int64_t ssid,
                   const std::vector<std::pair<std::string, std::string>>& files);
    void RemoveUnfinishedCopies(const std::filesystem::path& folder);
    void ForgetImage(const std::string& studyUid, const std::string& uidGbk, const std::filesystem::path& folder);
    CopyResult CopyOne(const std::string& source, const std::string& uid, const std::filesystem::path& folder);

    platform::Database& m_db;
    ISessionLink& m_link;
    std::function<std::string()> m_backPath;
    std::map<const CClientSession*, SessionState> m_states;
};
