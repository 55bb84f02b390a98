#pragma once
// The local peer's serving side: a listening message-link control that answers
// the workstation's commands from the local database, in the order the
// workstation relies on (server address before port; lists from their BEGIN to
// their END; image items before the new study page, the loaded mark last; "1"
// for a report index block only once it is committed). Deletions remove files
// only inside the peer's own report and image folders. Sends are recorded and
// handed to the study sender (when there is one). One client state per remote title. A study's rows are
// kept between requests until an image or a state changes. UI thread only.

#include "outside/local_peer/LocalDatabase.h"
#include "outside/local_peer/LocalPeerSettings.h"

#include "platform/automation/EventSource.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CCorvinaCtrl;
class StudySender;

class LocalPeerService {
public:
    static inline const QString kServerTitle = QStringLiteral("LocalDatabaseService");

    LocalPeerService(CCorvinaCtrl& link, LocalDatabase& db, LocalPeerSettings settings,
                     StudySender* sender = nullptr);
    ~LocalPeerService();
    LocalPeerService(const LocalPeerService&) = delete;
    LocalPeerService& operator=(const LocalPeerService&) = delete;

    // Starts listening; false when the port cannot be had.
    bool Start();

    void OnText(const QString& remote, std::int32_t command, const QString& text);
    void OnLong(const QString& remote, std::int32_t command, std::int32_t value);
    void OnDouble(const QString& remote, std::int32_t command, double value);

private:
    struct Client {
        std::map<std::int32_t, std::string> reportFields;
        PresentationStateRow state;
        bool inStateBlock = false;
        HostRow host;
        std::string patientsDate;
    };

    void OnEvent(platform::DispId id, std::span<const platform::Variant> args);
    void Send(const QString& remote, std::int32_t command, const std::string& text);
    void SendLong(const QString& remote, std::int32_t command, std::int32_t value);
    void SendDouble(const QString& remote, std::int32_t command, double value);

    void AnswerLinked(const QString& remote);
    void AnswerPatients(const QString& remote);
    void AnswerReports(const QString& remote, const std::string& patientId);
    void CommitReport(const QString& remote, Client& client, const std::string& examNo);
    void AnswerStudy(const QString& remote, const std::string& studyUid);
    void AnswerHosts(const QString& remote, bool dicom);
    void DeletePatient(const std::string& patientId);
    void DeleteReport(const std::string& examNo);
    void DeleteStudy(const std::string& studyUid);
    void DeleteImage(const std::string& imageUid);
    void CaptureSaved(const std::string& file);
    // Removes the file when it lies inside folder (after resolving links and "..").
    void RemoveInside(const std::filesystem::path& folder, const std::string& file);

    using StudyRows = std::vector<std::pair<LocalImageRow, std::optional<PresentationStateRow>>>;
    // The rows of a study as last read; every write to images or states empties it.
    const StudyRows& StudyOf(const std::string& studyUid);

    CCorvinaCtrl& m_link;
    LocalDatabase& m_db;
    LocalPeerSettings m_settings;
    StudySender* m_sender = nullptr;
    std::map<QString, Client> m_clients;
    std::map<std::string, StudyRows> m_studies;
    platform::SinkCookie m_cookie = 0;
};
