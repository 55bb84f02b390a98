#pragma once
// The record sets the session handlers work with, over the server's shared
// database, plus the reply path of one session (its connection). Owned by CSessionServer; used on
// the server's one thread. Failures are Status; a closed database makes every
// handler do nothing.

#include "report_server/database/ReportRecordSets.h"
#include "report_server/sessions/ISessionLink.h"

#include <cstdint>
#include <string>

class SessionRecordSets {
public:
    explicit SessionRecordSets(platform::Database& db);

    platform::Database& Database() { return m_database; }
    bool DatabaseOpen() const { return m_database.IsOpen(); }

    // Opens the table set when it is not open and makes index current when it is
    // not already; Ok when the set is ready to seek.
    platform::Status Ready(platform::RecordSet& set, const std::string& index);
    // Closes every set (the database is going away).
    void CloseAll();

    CExamMaster requests;
    CPatientRecord patients;
    CExamReport reports;

private:
    platform::Database& m_database;
};

// Replies to one session's connection, in the order they are called.
class SessionReply {
public:
    SessionReply(ISessionLink& link, std::int32_t connection) : m_link(link), m_connection(connection) {}

    bool Text(std::int32_t command, const std::string& utf8 = {})
    {
        return m_link.SendText(m_connection, command, utf8);
    }
    bool Long(std::int32_t command, std::int32_t value) { return m_link.SendLong(m_connection, command, value); }

private:
    ISessionLink& m_link;
    std::int32_t m_connection;
};
