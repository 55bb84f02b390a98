#pragma once
// The state the report server keeps for one connected client, from its hello to
// the close of its connection: the fields the client's commands fill before a run
// command acts on them. Plain data owned by CSessionServer; used on the server's
// one thread only. Texts are UTF-8, except the study information record (GBK).

#include "common/study_info/StudyInfoRecord.h"

#include <cstdint>
#include <ctime>
#include <string>

class CClientSession {
public:
    // connection: the link's handle of the connection the hello came on, which the
    // session's replies go to (0: the link does not tell connections apart).
    CClientSession(std::string remoteTitle, std::int32_t connection);

    // Back to the state of a new session under another title (a hello that renamed
    // its connection): every field cleared, logged out, a new creation time and
    // job counter.
    void Restart(std::string remoteTitle);

    const std::string& RemoteTitle() const { return m_remoteTitle; }
    std::int32_t Connection() const { return m_connection; }
    // Names this session among all sessions of the process, never reused; a
    // restarted session gets a new one. Work that answers later finds its
    // session again by it (CSessionServer::Answer).
    std::uint64_t Id() const { return m_id; }

    // Login state: set by a login that matched a user, cleared by one that did not.
    bool LoggedIn() const { return m_loggedIn; }
    const std::string& UserCode() const { return m_userCode; }
    void SetLogin(bool loggedIn, std::string userCode);

    // Fields filled by the client's commands.
    StudyInfoRecord studyInfo;
    std::int32_t imageSize = 0;
    std::string examClass;
    std::string examNo;
    std::string studyUid;
    std::string performedBy;
    std::string ctId;
    std::string daySpan;
    std::string dateText;
    std::string examPara;
    std::string description;
    std::string impression;
    std::string recommendation;
    std::string isAbnormal;
    std::string reportPhysician;
    std::string reportDateTime;
    std::string userName;
    std::string targetAddress;
    std::int32_t targetPort = 0;
    std::string searchFrom;
    std::string searchTo;
    // Name parts of the send-job files this session writes.
    std::time_t createdAt = 0;
    std::int32_t jobCounter = 0;

private:
    void ClearFields();

    std::string m_remoteTitle;
    std::int32_t m_connection = 0;
    std::uint64_t m_id = 0;
    bool m_loggedIn = false;
    std::string m_userCode;
};
