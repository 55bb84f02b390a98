/*
 * Builds and resets the per-connection session record. Construction and Restart both go through
 * the same steps: every command field is cleared, a fresh process-wide id is drawn, the session is
 * logged out, and a new creation time and random job counter are stamped. SetLogin is the only way
 * the login state and user code change afterwards.
 */
#include "report_server/sessions/CClientSession.h"

#include <atomic>
#include <random>

namespace {

// Send-job file names of sessions made in the same second differ by this number.
std::int32_t RandomJobStart()
{
    // Seeded once per process from the system's random device; each draw is a number from 0 to 999
    // inclusive.
    static std::minstd_rand generator{std::random_device{}()};
    return static_cast<std::int32_t>(std::uniform_int_distribution<int>(0, 999)(generator));
}

std::uint64_t NextSessionId()
{
    static std::atomic<std::uint64_t> last{0};
    // Pre-increment makes the first id 1, so 0 never names a session; the atomic keeps ids
    // distinct even across threads.
    return ++last;
}

}  // namespace

CClientSession::CClientSession(std::string remoteTitle, std::int32_t connection) : m_connection(connection)
{
    Restart(std::move(remoteTitle));
}

void CClientSession::Restart(std::string remoteTitle)
{
    ClearFields();
    m_id = NextSessionId();
    m_remoteTitle = std::move(remoteTitle);
    m_loggedIn = false;
    m_userCode.clear();
    createdAt = std::time(nullptr);
    jobCounter = RandomJobStart();
}

void CClientSession::SetLogin(bool loggedIn, std::string userCode)
{
    m_loggedIn = loggedIn;
    // A failed login drops whatever user code was passed, so a logged-out session never carries
    // one.
    m_userCode = loggedIn ? std::move(userCode) : std::string();
}

void CClientSession::ClearFields()
{
    studyInfo.Clear();
    imageSize = 0;
    for (std::string* text : {&examClass, &examNo, &studyUid, &performedBy, &ctId, &daySpan, &dateText,
                              &examPara, &description, &impression, &recommendation, &isAbnormal,
                              &reportPhysician, &reportDateTime, &userName, &targetAddress, &searchFrom,
                              &searchTo})
        text->clear();
    targetPort = 0;
}
