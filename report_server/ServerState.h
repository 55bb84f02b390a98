#pragma once
// What the report server sets up between program start and its window being ready:
// the base folder, the settings "exam id" and "back path", the folders "image" and
// "temp", the user table read from "user.config", and the database "server.mdb"
// with the four record sets of the registration desk. Owns the database and those
// record sets. UI thread only. Steps report failures as Status and the server goes
// on without what failed (a closed record set finds nothing).

#include "platform/core/Status.h"
#include "platform/records/Database.h"
#include "platform/settings/SettingsStore.h"
#include "report_server/database/ReportRecordSets.h"
#include "report_server/database/UserRecord.h"

#include <cstdint>
#include <filesystem>
#include <string>

class ServerState {
public:
    ServerState(std::filesystem::path baseFolder, platform::SettingsStore store);
    ~ServerState();
    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    // The request counter from "exam id" (0 when missing) and the back path from
    // "back path" (the base folder when missing or empty).
    void ReadSettings();

    const std::filesystem::path& BaseFolder() const { return m_baseFolder; }
    const std::string& BackPath() const { return m_backPath; }
    std::filesystem::path ImageFolder() const;  // back path joined with "image"
    std::filesystem::path TempFolder() const { return m_baseFolder / "temp"; }
    std::filesystem::path UserFile() const { return m_baseFolder / "user.config"; }
    std::filesystem::path DatabaseFile() const { return m_baseFolder / "server.mdb"; }
    std::int32_t RequestCounter() const { return m_requestCounter; }
    platform::SettingsStore& Settings() { return m_store; }

    // Makes "image" under the back path and "temp" under the base folder when
    // missing (one level each); a failure is logged and start-up goes on.
    void PrepareFolders();

    // Reads the user file into the table. A missing file is written empty (36864
    // bytes), and passwords still in plain text are converted and written back.
    platform::Status LoadUsers();
    UserTable& Users() { return m_users; }

    // Opens "server.mdb" (creating a missing one, never replacing an unreadable
    // one), completes it, opens the desk's record sets and makes their indexes
    // current, then moves the patients to their first row. On failure every record
    // set stays closed and the text is kept in DatabaseProblem().
    platform::Status OpenDatabase();
    bool DeskRecordSetsOpen() const;
    const std::string& DatabaseProblem() const { return m_databaseProblem; }
    void CloseDatabase();

    platform::Database& Database() { return m_database; }
    CPatientRecord& Patients() { return m_patients; }
    CExamMaster& Requests() { return m_requests; }
    CExamReport& Reports() { return m_reports; }
    CDictRecord& Dictionary() { return m_dictionary; }

    // The offline storage path: when text differs from the back path, stores it in
    // "back path" and makes the folder chain of "image" under it. *changed tells
    // whether anything was done. A refused or unwritable path changes nothing.
    platform::Status ChangeBackPath(const std::string& text, bool* changed);

private:
    std::filesystem::path m_baseFolder;
    platform::SettingsStore m_store;
    std::string m_backPath;
    std::int32_t m_requestCounter = 0;
    UserTable m_users{};
    platform::Database m_database;
    CPatientRecord m_patients{m_database};
    CExamMaster m_requests{m_database};
    CExamReport m_reports{m_database};
    CDictRecord m_dictionary{m_database};
    std::string m_databaseProblem;
};
