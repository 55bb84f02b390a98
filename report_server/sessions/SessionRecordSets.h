#pragma once
// The record sets the session handlers work with, over the server's shared
// database, plus the reply path of one session. Owned by CSessionServer; used on
// the server's one thread. Failures are Status; a closed database makes every
// handler do nothing.

#include "report_server/ReportRecordSets.h"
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

// Replies to one session's remote title, in the order they are called.
class SessionReply {
public:
    SessionReply(ISessionLink& link, std::string remoteTitle)
        : m_link(link), m_title(std::move(remoteTitle))
    {
    }

    bool Text(std::int32_t command, const std::string& utf8 = {})
    {
        return m_link.SendText(m_title, command, utf8);
    }
    bool Long(std::int32_t command, std::int32_t value) { return m_link.SendLong(m_title, command, value); }
    const std::string& Title() const { return m_title; }

private:
    ISessionLink& m_link;
    std::string m_title;
};
