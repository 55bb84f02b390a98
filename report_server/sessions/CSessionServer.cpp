/*
 * Routes the message-link control's events to per-connection sessions and runs the clients'
 * commands against them. Events come in through OnControlEvent, or straight through the On...
 * members when a plain link is given. Each event finds its session with FindForEvent and passes
 * through Handle, which either queues it behind a hold or runs Greet, DispatchText or
 * DispatchLong. Text commands are looked up in a static table, built once, that maps command codes
 * to captureless handler functions, some of them requiring a login. Held sessions are keyed by id
 * in m_held, and Answer replays their queued events in order; Ended tells the day lists and the
 * end handler to drop what they kept for a session.
 */
#include "report_server/sessions/CSessionServer.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/sessions/CorvinaSessionLink.h"
#include "report_server/sessions/ExamHandlers.h"
#include "report_server/sessions/ListHandlers.h"
#include "report_server/sessions/StudySearch.h"


#include <QTimer>

#include <algorithm>
#include <exception>
#include <unordered_map>

using namespace link_commands;

namespace {

// Qt's toStdString yields the text as UTF-8 bytes.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A field of a user record as UTF-8 (its bytes are GBK, carried losslessly).
std::string UserField(std::span<const char> field)
{
    const std::string gbk = platform::ReadFixedField(field);
    // The replacing decode is evaluated as the argument on every call, but its result is used only
    // when the strict GBK decode fails.
    return platform::GbkToUtf8(gbk).value_or(platform::GbkToUtf8Replacing(gbk));
}

// A client's title or typed text as it may stand in a log line.
std::string Shown(const std::string& text)
{
    // Quotes around the log-escaped text keep empty or space-padded titles visible in the log.
    return "\"" + platform::LogText(text) + "\"";
}

}  // namespace

CSessionServer::CSessionServer(platform::Database& db, const UserTable& users, CCorvinaCtrl& control)
    : CSessionServer(db, users, std::make_unique<CorvinaSessionLink>(control), nullptr)
{
    // Kept so the destructor can unsubscribe; the delegated constructor has already bound m_link
    // to the owned CorvinaSessionLink built on this control.
    m_control = &control;
    m_cookie = control.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        // Raised from inside the control: nothing may escape back into it.
        try {
            OnControlEvent(id, args);
        } catch (const std::exception& e) {
            LOG_ERROR("client session event " << id << ": " << e.what());
        } catch (...) {
            LOG_ERROR("client session event " << id << ": unknown failure");
        }
    });
}

void CSessionServer::OnControlEvent(platform::DispId id, std::span<const platform::Variant> args)
{
    // A missing or non-convertible argument becomes an empty string or 0; the index is guarded by
    // the size checks in each case below.
    auto text = [&args](std::size_t i) { return args[i].ToBStr().value_or(QString()); };
    auto number = [&args](std::size_t i) { return args[i].ToI4().value_or(0); };
    switch (id) {
    case CCorvinaCtrl::EVENT_PutCommandStatus:
        if (args.size() >= 2)
            OnPutCommandStatus(text(0), number(1));
        break;
    case CCorvinaCtrl::EVENT_GetCommandMessage:
        // Argument 1 is not read; argument 2 is the command code and argument 3 its text (or its
        // integer, for the long event).
        if (args.size() >= 4)
            OnGetCommandMessage(text(0), number(2), text(3));
        break;
    case CCorvinaCtrl::EVENT_GetCommandLong:
        if (args.size() >= 4)
            OnGetCommandLong(text(0), number(2), number(3));
        break;
    default:
        break;  // doubles and the control's other events are not for the sessions
    }
}

CSessionServer::CSessionServer(platform::Database& db, const UserTable& users, ISessionLink& link)
    : CSessionServer(db, users, nullptr, &link)
{
}

// Only one of owned and link is given. m_ownedLink is declared, and so initialised, before m_link,
// which makes binding m_link to *m_ownedLink valid here.
CSessionServer::CSessionServer(platform::Database& db, const UserTable& users, std::unique_ptr<ISessionLink> owned,
                               ISessionLink* link)
    : m_users(users),
      m_ownedLink(std::move(owned)),
      m_link(link ? *link : *m_ownedLink),
      m_sets(db),
      m_lists(db, m_link),
      m_today(&CalendarDate::Today)
{
    // A long list's answer is out: its client's commands that waited follow.
    m_lists.SetFinished([this](std::uint64_t sessionId) { Answer(sessionId, [](CClientSession&) {}); });
}

CSessionServer::~CSessionServer()
{
    // Events are stopped before teardown, then the record sets are closed while the database they
    // use is still alive.
    if (m_control && m_cookie != 0)
        m_control->Unadvise(m_cookie);
    m_sets.CloseAll();
}

const CClientSession* CSessionServer::FindSession(const std::string& remoteTitle) const
{
    // Linear scan in creation order; when several connections share a title, the oldest session is
    // returned.
    for (const CClientSession& session : m_sessions)
        if (session.RemoteTitle() == remoteTitle)
            return &session;
    return nullptr;
}

std::list<CClientSession>::iterator CSessionServer::FindForEvent(const QString& remoteTitle)
{
    // Each connection has its own session; a link that does not tell connections
    // apart (0) has one session per title.
    const std::int32_t connection = m_link.EventConnection();
    if (connection != 0)
        return std::find_if(m_sessions.begin(), m_sessions.end(),
                            [&](const CClientSession& session) { return session.Connection() == connection; });
    // Titles are compared as UTF-8. A session created on a connection-less event matches only
    // later connection-less events, never a session that has a handle.
    const std::string title = Utf8(remoteTitle);
    return std::find_if(m_sessions.begin(), m_sessions.end(), [&](const CClientSession& session) {
        return session.Connection() == 0 && session.RemoteTitle() == title;
    });
}

CClientSession* CSessionServer::FindById(std::uint64_t id)
{
    for (CClientSession& session : m_sessions)
        if (session.Id() == id)
            return &session;
    return nullptr;
}

void CSessionServer::OnPutCommandStatus(const QString& title, std::int32_t status)
{
    auto session = FindForEvent(title);
    const std::string remoteTitle = Utf8(title);
    if (status != 0) {
        // The connection closed: its session ends, held or not, with the commands
        // that waited; other connections under the same title keep theirs.
        if (session != m_sessions.end()) {
            const std::uint64_t id = session->Id();
            // The hold is dropped before the erase, so a later Answer for this id finds no session
            // and returns false.
            m_held.erase(id);
            m_sessions.erase(session);
            LOG_INFO("client " << Shown(remoteTitle) << " disconnected");
            // Ended runs after the erase, so FindById no longer returns the session while the end
            // handler runs.
            Ended(id);
        }
        return;
    }
    // The first status-0 event of a connection only creates its session. Any later one is a hello
    // sent through Handle, so a held session queues it like any other command.
    if (session == m_sessions.end()) {
        m_sessions.emplace_back(remoteTitle, m_link.EventConnection());
        LOG_INFO("client " << Shown(remoteTitle) << " connected");
        return;
    }
    Handle(*session, {WaitingEvent::Kind::Hello, title, 0, {}, 0});
}

void CSessionServer::Greet(CClientSession& session, const std::string& remoteTitle)
{
    if (session.RemoteTitle() != remoteTitle) {
        // A hello that renames its connection starts a new session.
        const std::uint64_t ended = session.Id();
        // Handle calls Greet only for a session that is not held, so no waiting events belong to
        // the id that Restart retires.
        session.Restart(remoteTitle);
        LOG_INFO("client " << Shown(remoteTitle) << " connected");
        Ended(ended);
    }
    // A second hello with the same title keeps the session and its fields.
}

void CSessionServer::OnGetCommandMessage(const QString& remoteTitle, std::int32_t command, const QString& text)
{
    auto found = FindForEvent(remoteTitle);
    if (found != m_sessions.end())
        Handle(*found, {WaitingEvent::Kind::Text, {}, command, text, 0});
}

void CSessionServer::OnGetCommandLong(const QString& remoteTitle, std::int32_t command, std::int32_t value)
{
    auto found = FindForEvent(remoteTitle);
    if (found != m_sessions.end())
        Handle(*found, {WaitingEvent::Kind::Long, {}, command, {}, value});
}

void CSessionServer::Handle(CClientSession& session, WaitingEvent event)
{
    // Every kind of event, hellos included, is queued while held, which keeps this client's
    // answers in request order.
    if (auto held = m_held.find(session.Id()); held != m_held.end()) {
        held->second.push_back(std::move(event));
        return;
    }
    switch (event.kind) {
    case WaitingEvent::Kind::Hello:
        Greet(session, Utf8(event.title));
        break;
    case WaitingEvent::Kind::Text:
        DispatchText(session, event.command, event.text);
        break;
    case WaitingEvent::Kind::Long:
        DispatchLong(session, event.command, event.value);
        break;
    }
}

void CSessionServer::Ended(std::uint64_t sessionId)
{
    m_lists.Drop(sessionId);
    if (m_sessionEnded)
        m_sessionEnded(sessionId);
}

void CSessionServer::Hold(const CClientSession& session)
{
    m_held.try_emplace(session.Id());
}

bool CSessionServer::Answer(std::uint64_t sessionId, const std::function<void(CClientSession&)>& answer)
{
    CClientSession* session = FindById(sessionId);
    // The session is gone: its hold is cleared, and the caller learns that the answer was not
    // delivered.
    if (!session) {
        m_held.erase(sessionId);
        return false;
    }
    answer(*session);
    std::deque<WaitingEvent> waiting;
    if (auto held = m_held.find(sessionId); held != m_held.end()) {
        // The queue is moved out and its hold removed before the replay, so Handle runs these
        // events instead of queuing them again.
        waiting = std::move(held->second);
        m_held.erase(held);
    }
    // Handlers never end a session (only a close does, and closes do not wait),
    // so the session stays; a hello that renames it gives it a new id.
    while (!waiting.empty()) {
        WaitingEvent event = std::move(waiting.front());
        waiting.pop_front();
        Handle(*session, std::move(event));
        // Looked up by the current id, because a replayed hello may have restarted the session
        // under a new one.
        if (auto held = m_held.find(session->Id()); held != m_held.end()) {
            // Held again: the rest waits behind what it holds for.
            for (WaitingEvent& rest : waiting)
                held->second.push_back(std::move(rest));
            break;
        }
    }
    return true;
}

void CSessionServer::DispatchText(CClientSession& session, std::int32_t command, const QString& text)
{
    // Command codes with no route are ignored without a reply or a log line.
    std::optional<TextRoute> route = FindTextRoute(command);
    if (!route)
        return;
    if (route->needsLogin && !session.LoggedIn()) {
        LOG_WARNING("command " << command << " from " << Shown(session.RemoteTitle()) << " refused: not logged in");
        return;
    }
    route->handler(*this, session, command, text);
}

void CSessionServer::DispatchLong(CClientSession& session, std::int32_t command, std::int32_t value)
{
    // The host port is taken only from a logged-in session, like the send target 1201, while 5070
    // sets the image size without a login; every other integer command is ignored.
    if (command == CMD_HOST_PORT && session.LoggedIn())
        session.targetPort = value;
    else if (command == 5070)
        session.imageSize = value;
}

void CSessionServer::Login(CClientSession& session, const QString& password)
{
    // The acknowledgement goes first and CMD_LOGIN_END last whatever the outcome; on a match, the
    // user code, department, group and device are sent between them.
    SessionReply reply(m_link, session.Connection());
    reply.Text(CMD_LOGIN_ACK);
    // Name and password are compared as GBK bytes. A name or password that cannot be converted, or
    // an empty name, matches no user.
    const std::optional<std::string> name = platform::Utf8ToGbk(session.userName);
    const std::optional<std::string> typed = platform::QStringToGbk(password);
    const UserRecord* match = nullptr;
    if (name && typed && !name->empty()) {
        for (const UserRecord& user : m_users) {
            const std::string userName = platform::ReadFixedField(user.name);
            // The user table ends at the first record with an empty name.
            if (userName.empty())
                break;
            // An empty stored password matches only an empty typed one.
            if (userName == *name && CheckPassword(platform::ReadFixedField(user.password), *typed)) {
                match = &user;
                break;
            }
        }
    }
    if (match) {
        reply.Text(CMD_LOGIN_USER_CODE, UserField(match->code));
        reply.Text(CMD_LOGIN_DEPARTMENT, UserField(match->department));
        reply.Text(CMD_LOGIN_GROUP, UserField(match->group));
        reply.Text(CMD_LOGIN_DEVICE, UserField(match->device));
        session.SetLogin(true, UserField(match->code));
        LOG_INFO(Shown(session.RemoteTitle()) << " logged in as " << Shown(session.userName));
    } else {
        // A failed attempt logs out any earlier login of this session.
        session.SetLogin(false, {});
        if (!session.userName.empty())
            LOG_WARNING("login of " << Shown(session.userName) << " from " << Shown(session.RemoteTitle()) << " failed");
    }
    reply.Text(CMD_LOGIN_END);
}

void CSessionServer::StartStudySearch(CClientSession& session)
{
    // With no open database, the search command gets no reply at all.
    if (!m_sets.DatabaseOpen())
        return;
    // The run is shared with the posted continuations that carry it from one slice to the next.
    ContinueStudySearch(session, std::make_shared<StudySearchRun>(m_sets, session));
}

void CSessionServer::ContinueStudySearch(CClientSession& session, std::shared_ptr<StudySearchRun> run)
{
    SessionReply reply(m_link, session.Connection());
    const std::uint64_t id = session.Id();
    // Continue answers until the search is done or the deadline passes, returning true when
    // finished. For example, a search needing 25 ms under the default 10 ms slice takes three
    // turns of the loop.
    if (run->Continue(reply, std::chrono::steady_clock::now() + m_searchSlice)) {
        // Only a search that was held in an earlier slice can have commands waiting to be
        // replayed.
        if (Holds(session))
            Answer(id, [](CClientSession&) {});  // the commands that waited follow
        return;
    }
    // More to answer: other clients first; this client's later commands wait.
    Hold(session);
    // A zero-delay timer runs on a later turn of the loop, after other clients' events. Because it
    // is tied to m_anchor, it is discarded if the server is destroyed first.
    QTimer::singleShot(0, &m_anchor, [this, id, run] {
        // The connection may have closed between slices; then the run is dropped along with any
        // hold left under its id.
        if (CClientSession* held = FindById(id))
            ContinueStudySearch(*held, run);
        else
            m_held.erase(id);
    });
}

void CSessionServer::RunNamedList(CClientSession& session, DayList list)
{
    if (!m_sets.DatabaseOpen())
        return;
    // Start returns false when the list did not fit in one slice. DayListAnswers then continues it
    // and calls the finished callback, which releases this hold.
    if (!m_lists.Start(session, list, m_today()))
        Hold(session);  // its client's later commands wait for the rest of the answer
}

void CSessionServer::SendUserList(CClientSession& session)
{
    // A session without a title gets no user list.
    if (session.RemoteTitle().empty())
        return;
    SessionReply reply(m_link, session.Connection());
    for (const UserRecord& user : m_users) {
        const std::string name = UserField(user.name);
        // Stops at the first empty name, just as Login does.
        if (name.empty())
            break;
        reply.Text(CMD_USER_ROW, name);
    }
    reply.Text(CMD_USERS_END);
}

std::optional<CSessionServer::TextRoute> CSessionServer::FindTextRoute(std::int32_t command)
{
    using S = CSessionServer;
    using C = CClientSession;
    using Q = const QString&;
    struct Entry {
        std::int32_t first;
        std::int32_t last;
        TextRoute route;
    };
    // Built once, on first use, by static initialisation. Each code range expands to one key per
    // code, and a later entry for the same code replaces an earlier one.
    static const std::unordered_map<std::int32_t, TextRoute> table = [] {
        const Entry entries[] = {
            {1, 1, {[](S&, C& s, std::int32_t, Q) {
                 s.searchFrom.clear();
                 s.searchTo.clear();
                 s.studyInfo.Clear();
             }}},
            {2, 2, {[](S& server, C& s, std::int32_t, Q) { server.StartStudySearch(s); }}},
            {17, 17, {[](S& server, C& s, std::int32_t code, Q text) {
                 if (server.m_otherCommands)
                     server.m_otherCommands(s, code, text);
             }}},
            {1000, 1018, {[](S&, C& s, std::int32_t code, Q text) {
                 // Each code from 1000 to 1018 sets the study record field of that code as GBK;
                 // text that cannot be converted sets it empty.
                 s.studyInfo.SetField(code, platform::QStringToGbk(text).value_or(std::string()));
             }}},
            {1021, 1021, {[](S&, C& s, std::int32_t, Q text) { s.searchFrom = Utf8(text); }}},
            {1022, 1022, {[](S&, C& s, std::int32_t, Q text) { s.searchTo = Utf8(text); }}},
            // The target of a send job (17) is taken only from a logged-in session.
            {1201, 1201, {[](S&, C& s, std::int32_t, Q text) { s.targetAddress = Utf8(text); }, true}},
            {2200, 2200, {[](S&, C& s, std::int32_t, Q) {
                 s.examNo.clear();
                 s.studyUid.clear();
                 s.performedBy.clear();
                 s.ctId.clear();
             }}},
            {2201, 2201, {[](S&, C& s, std::int32_t, Q text) { s.examNo = Utf8(text); }}},
            {2202, 2202, {[](S&, C& s, std::int32_t, Q text) { s.studyUid = Utf8(text); }}},
            {2203, 2203, {[](S&, C& s, std::int32_t, Q text) { s.ctId = Utf8(text); }}},
            {2204, 2204, {[](S&, C& s, std::int32_t, Q text) { s.performedBy = Utf8(text); }}},
            {2249, 2249, {[](S& server, C& s, std::int32_t, Q) { RecordExamPerformed(server.m_sets, s); }, true}},
            {2400, 2400, {[](S&, C& s, std::int32_t, Q) {
                 for (std::string* field : {&s.examNo, &s.examPara, &s.description, &s.impression,
                                            &s.recommendation, &s.isAbnormal, &s.reportPhysician,
                                            &s.reportDateTime})
                     field->clear();
             }}},
            {2401, 2401, {[](S&, C& s, std::int32_t, Q text) { s.examNo = Utf8(text); }}},
            {2402, 2408, {[](S&, C& s, std::int32_t code, Q text) {
                 std::string* fields[] = {&s.examPara, &s.description, &s.impression, &s.recommendation,
                                          &s.isAbnormal, &s.reportPhysician, &s.reportDateTime};
                 *fields[code - 2402] = Utf8(text);
             }}},
            {2449, 2449, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 SaveReport(server.m_sets, s, reply);
             }, true}},
            {2450, 2450, {[](S&, C& s, std::int32_t, Q) { s.examNo.clear(); }}},
            {2451, 2451, {[](S&, C& s, std::int32_t, Q text) { s.examNo = Utf8(text); }}},
            {2499, 2499, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 FetchExamination(server.m_sets, s, reply);
             }}},
            {2549, 2549, {[](S& server, C& s, std::int32_t, Q) { server.RunNamedList(s, DayList::Worklist); }}},
            {2599, 2599, {[](S& server, C& s, std::int32_t, Q) { server.RunNamedList(s, DayList::Reported); }}},
            {3049, 3049, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 ListRequestsWithoutImages(server.m_sets, s, server.m_today(), reply);
             }}},
            {2600, 2600, {[](S&, C& s, std::int32_t, Q) { s.studyUid.clear(); }}},
            {2602, 2602, {[](S&, C& s, std::int32_t, Q text) { s.studyUid = Utf8(text); }}},
            {2649, 2649, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 ListStudyPatientExams(server.m_sets, s, reply);
             }}},
            {2650, 2650, {[](S&, C& s, std::int32_t, Q) {
                 s.examClass.clear();
                 s.examNo.clear();
                 s.studyUid.clear();
             }}},
            {2651, 2651, {[](S&, C& s, std::int32_t, Q text) { s.examNo = Utf8(text); }}},
            {2652, 2652, {[](S&, C& s, std::int32_t, Q text) { s.examClass = Utf8(text); }}},
            {2653, 2653, {[](S&, C& s, std::int32_t, Q text) { s.studyUid = Utf8(text); }}},
            {2699, 2699, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 LookUpRequest(server.m_sets, s, reply);
             }}},
            {2700, 2700, {[](S&, C& s, std::int32_t, Q text) { s.userName = Utf8(text); }}},
            {2701, 2701, {[](S& server, C& s, std::int32_t, Q text) { server.Login(s, text); }}},
            {2950, 2950, {[](S& server, C& s, std::int32_t, Q) { server.SendUserList(s); }}},
            {4000, 4000, {[](S&, C& s, std::int32_t, Q) {
                 s.examClass.clear();
                 s.examNo.clear();
                 s.studyUid.clear();
             }}},
            {4049, 4049, {[](S& server, C& s, std::int32_t, Q) {
                 SessionReply reply(server.m_link, s.Connection());
                 // Replies with the server code, then echoes the session's studyUid under command
                 // 4049.
                 reply.Text(CMD_SERVER_CODE, "ZPH");
                 reply.Text(4049, s.studyUid);
             }}},
            {5000, 5099, {[](S& server, C& s, std::int32_t code, Q text) {
                 if (server.m_otherCommands)
                     server.m_otherCommands(s, code, text);
             }}},
        };
        std::unordered_map<std::int32_t, TextRoute> routes;
        for (const Entry& entry : entries)
            for (std::int32_t code = entry.first; code <= entry.last; ++code)
                routes[code] = entry.route;
        // The three day lists share their field commands.
        routes[2500] = routes[2550] = {[](S&, C& s, std::int32_t, Q) {
            s.daySpan.clear();
            s.dateText.clear();
            s.examClass.clear();
            s.studyUid.clear();
        }};
        routes[3000] = {[](S&, C& s, std::int32_t, Q) {
            s.daySpan.clear();
            s.dateText.clear();
            s.examClass.clear();
        }};
        // Offsets 1 to 3 of each base set the class, the day span and the date text; for example,
        // 2553 and 3003 both set dateText.
        for (std::int32_t base : {2500, 2550, 3000}) {
            routes[base + 1] = {[](S&, C& s, std::int32_t, Q text) { s.examClass = Utf8(text); }};
            routes[base + 2] = {[](S&, C& s, std::int32_t, Q text) { s.daySpan = Utf8(text); }};
            routes[base + 3] = {[](S&, C& s, std::int32_t, Q text) { s.dateText = Utf8(text); }};
        }
        return routes;
    }();
    auto it = table.find(command);
    if (it == table.end())
        return std::nullopt;
    // Returns a copy of the route; captureless lambdas convert to the plain TextHandler function
    // pointer it holds.
    return it->second;
}
