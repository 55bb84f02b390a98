#pragma once
// Fixtures of the session tests: a fresh report database in a temporary folder
// with helpers to seed rows, a user table, and a link stand-in that records the
// replies in order. Test-only; the thread that made them.

#include "platform/records/Database.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/database/UserRecord.h"
#include "report_server/sessions/ISessionHolds.h"
#include "report_server/sessions/ISessionLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace session_test {

// One reply as the client would see it.
struct Reply {
    std::string title;  // the title of the connection it went to
    std::int32_t connection = 0;
    std::int32_t command = 0;
    std::variant<std::string, std::int32_t> payload;

    bool IsText() const { return std::holds_alternative<std::string>(payload); }
    const std::string& Text() const { return std::get<std::string>(payload); }
    std::int32_t Long() const { return std::get<std::int32_t>(payload); }
};

// The link as the sessions see it: the test says which connection raises the
// next event (current); replies are recorded with their connection.
class RecordingLink : public ISessionLink {
public:
    std::int32_t EventConnection() const override { return current; }
    bool SendText(std::int32_t connection, std::int32_t command, const std::string& utf8) override
    {
        replies.push_back({TitleOf(connection), connection, command, utf8});
        return true;
    }
    bool SendLong(std::int32_t connection, std::int32_t command, std::int32_t value) override
    {
        if (m_refuseLongsFrom >= 0 && command == 1020 && m_longs++ >= m_refuseLongsFrom)
            return false;
        replies.push_back({TitleOf(connection), connection, command, value});
        return true;
    }
    // After n queued image-count replies, further ones fail (a client that left).
    void FailImageCountsAfter(int n) { m_refuseLongsFrom = n; }
    // What every connection holds unread, as the link would say.
    std::size_t Unsent(std::int32_t) const override { return unsent; }
    std::size_t unsent = 0;

    std::int32_t current = 0;
    std::vector<std::pair<std::string, std::int32_t>> connections;  // title, handle

    std::vector<Reply> replies;

    std::vector<std::int32_t> Codes() const
    {
        std::vector<std::int32_t> codes;
        for (const Reply& r : replies)
            codes.push_back(r.command);
        return codes;
    }
    // Text of the first reply with that code; "<none>" when absent.
    std::string TextOf(std::int32_t command) const
    {
        for (const Reply& r : replies)
            if (r.command == command && r.IsText())
                return r.Text();
        return "<none>";
    }

private:
    std::string TitleOf(std::int32_t connection) const
    {
        for (const auto& [title, handle] : connections)
            if (handle == connection)
                return title;
        return "<no connection>";
    }

    int m_refuseLongsFrom = -1;
    int m_longs = 0;
};

// Holds and answers sessions a test owns itself, as the session server does
// (the test sends no commands while one is held). Held() tells whether any
// answer is still to come.
class TestSessionHolds : public ISessionHolds {
public:
    explicit TestSessionHolds(std::vector<CClientSession*> sessions) : m_sessions(std::move(sessions)) {}
    void Hold(const CClientSession& session) override { m_held.push_back(session.Id()); }
    bool Answer(std::uint64_t sessionId, const std::function<void(CClientSession&)>& answer) override
    {
        m_held.erase(std::remove(m_held.begin(), m_held.end(), sessionId), m_held.end());
        for (CClientSession* session : m_sessions)
            if (session->Id() == sessionId) {
                answer(*session);
                return true;
            }
        return false;
    }
    bool Held() const { return !m_held.empty(); }

private:
    std::vector<CClientSession*> m_sessions;
    std::vector<std::uint64_t> m_held;
};

// A new report database in its own folder.
class TestDatabase {
public:
    TestDatabase()
    {
        path = folder.File("server.mdb");
        EXPECT_TRUE(CreateReportDatabase(path).ok());
        EXPECT_TRUE(UpgradeAndOpen().ok());
    }

    void Exec(const std::string& sql, const std::vector<platform::SqlValue>& values = {})
    {
        platform::Status status = db.Execute(sql, values);
        ASSERT_TRUE(status.ok()) << sql << ": " << status.text();
    }

    void AddPatient(const std::string& id, const std::string& name, const std::string& sex = "M",
                    const std::string& birth = "1970/01/02")
    {
        Exec("INSERT INTO patient_index (PatientID, Name, name_phonetic, Sex, Birth, birth_place, identity, "
             "charge_type, Tel, zip_code, Address) VALUES (?1, ?2, 'py', ?3, ?4, 'bp', 'id', 'ct', 'tel', 'zip', 'addr')",
             {id, name, sex, birth});
    }
    void AddRequest(const std::string& examNo, const std::string& patientId, const std::string& examClass,
                    const std::string& reqDateTime, const std::string& studyUid = {}, const std::string& ctId = {})
    {
        Exec("INSERT INTO master_index (exam_no, PatientID, exam_class, ct_id, req_date_time, req_dept, "
             "STUDYUID, result_status) VALUES (?1, ?2, ?3, ?4, ?5, 'dept', ?6, 'A')",
             {examNo, patientId, examClass, ctId.empty() ? platform::SqlValue{} : platform::SqlValue{ctId},
              reqDateTime, studyUid.empty() ? platform::SqlValue{} : platform::SqlValue{studyUid}});
    }
    void AddReport(const std::string& examNo, const std::string& status, const std::string& impression = "imp")
    {
        Exec("INSERT INTO report_index (exam_no, impression, result_status) VALUES (?1, ?2, ?3)",
             {examNo, impression, status});
    }
    // The sqlite3 command line's answer (rows "a|b", one a line).
    std::string Cli(const std::string& sql) const
    {
        test_support::CliResult result = test_support::RunSqlite(path, sql);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    test_support::TempFolder folder;
    std::string path;
    platform::Database db;

private:
    platform::Status UpgradeAndOpen() { return OpenReportDatabase(db, path); }
};

inline void SetUser(UserRecord& user, const std::string& nameUtf8, const std::string& password,
                    const std::string& code, const std::string& department, const std::string& group,
                    const std::string& device)
{
    auto put = [](std::span<char> field, const std::string& utf8) {
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(field, utf8).ok());
    };
    put(user.name, nameUtf8);
    put(user.password, password.empty() ? std::string() : MakePasswordVerifier(*platform::Utf8ToGbk(password)));
    put(user.code, code);
    put(user.department, department);
    put(user.group, group);
    put(user.device, device);
}

// Users: 0 "张医生" / "secret", 1 "open" with an empty password, 2 "lee" / "pw".
inline UserTable MakeUsers()
{
    UserTable users{};
    SetUser(users[0], "张医生", "secret", "D001", "放射科", "CT组", "CT");
    SetUser(users[1], "open", "", "D002", "dept", "grp", "MR");
    SetUser(users[2], "lee", "pw", "D003", "dept", "grp", "US");
    return users;
}

}  // namespace session_test
