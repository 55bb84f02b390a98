/*
 * Holds the server's start-up state and runs its steps. ReadSettings fills the counter and the
 * back path, and PrepareFolders and ChangeBackPath work on the folders derived from them.
 * LoadUsers reads the user file and rewrites it when needed. OpenDatabase and CloseDatabase manage
 * the database and its four desk record sets, and the destructor closes them.
 */
#include "report_server/ServerState.h"

#include "platform/core/Log.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/ServerSettings.h"
#include "report_server/database/UserFile.h"

using platform::Status;

ServerState::ServerState(std::filesystem::path baseFolder, platform::SettingsStore store)
    : m_baseFolder(std::move(baseFolder)), m_store(std::move(store))
{
}

ServerState::~ServerState()
{
    CloseDatabase();
}

void ServerState::ReadSettings()
{
    m_requestCounter = ReadExamId(m_store);
    m_backPath = ReadBackPath(m_store);
    // An empty stored path, whether missing or not, falls back to the base folder.
    if (m_backPath.empty())
        m_backPath = m_baseFolder.string();
}

std::filesystem::path ServerState::ImageFolder() const
{
    return std::filesystem::path(m_backPath) / "image";
}

void ServerState::PrepareFolders()
{
    // create_directory makes one level only, so a back path whose own folder is missing leaves
    // image unmade, and the failure is logged.
    for (const std::filesystem::path& folder : {ImageFolder(), TempFolder()}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directory(folder, ec))
            LOG_WARNING("make folder " << folder.string() << ": " << ec.message());
    }
}

Status ServerState::LoadUsers()
{
    std::error_code ec;
    // Existence is checked before loading, so a missing file, loaded as an empty table, is then
    // written out.
    bool missing = !std::filesystem::exists(UserFile(), ec);
    int converted = 0;
    Status status = LoadUserFile(UserFile(), m_users, &converted);
    if (!status)
        return status;
    if (missing || converted > 0) {
        status = SaveUserFile(UserFile(), m_users);
        if (converted > 0)
            LOG_INFO(converted << " plain-text passwords of " << UserFile().string()
                               << " replaced by verifiers");
    }
    return status;
}

Status ServerState::OpenDatabase()
{
    CloseDatabase();
    m_databaseProblem.clear();
    Status status = OpenReportDatabase(m_database, DatabaseFile().string());
    if (status) {
        // The sets open in order. The first failure stops the loop, and the sets after it are
        // never opened.
        for (platform::RecordSet* set : std::initializer_list<platform::RecordSet*>{
                 &m_patients, &m_requests, &m_reports, &m_dictionary}) {
            status = set->Open();
            if (!status)
                break;
        }
    }
    if (status) {
        status = m_dictionary.SetCurrentIndex("key_index");
        if (status)
            status = m_patients.SetCurrentIndex("PatientID");
        if (status)
            status = m_requests.SetCurrentIndex("PatientID");
    }
    if (status)
        status = m_patients.MoveFirst();
    // On any failure the text is kept and all four sets are closed, including those that had
    // opened.
    if (!status) {
        m_databaseProblem = status.text();
        LOG_ERROR(m_databaseProblem);
        m_patients.Close();
        m_requests.Close();
        m_reports.Close();
        m_dictionary.Close();
    }
    return status;
}

bool ServerState::DeskRecordSetsOpen() const
{
    return m_patients.IsOpen() && m_requests.IsOpen() && m_reports.IsOpen() && m_dictionary.IsOpen();
}

void ServerState::CloseDatabase()
{
    m_patients.Close();
    m_requests.Close();
    m_reports.Close();
    m_dictionary.Close();
    m_database.Close();
}

Status ServerState::ChangeBackPath(const std::string& text, bool* changed)
{
    *changed = false;
    // Equal text returns Ok with *changed false and writes nothing.
    if (text == m_backPath)
        return Status::Ok();
    Status status = WriteBackPath(m_store, text);
    if (!status)
        return status;
    m_backPath = text;
    *changed = true;
    std::error_code ec;
    // When the folder cannot be made, the path is already stored and *changed is already true, so
    // the error is reported after the change took effect.
    std::filesystem::create_directories(ImageFolder(), ec);
    if (ec)
        return Status::Error("make folder " + ImageFolder().string() + ": " + ec.message());
    return Status::Ok();
}
