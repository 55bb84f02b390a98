#pragma once
// The serving half of the report server: one CClientSession per connection of a
// client, named by the remote title of its hello, and the dispatch of every text and
// integer command the clients send to a session field or a handler (login, user
// list, examination fetch and save, day lists, study search ...). Fed the events
// of the server's message-link control; replies go through ISessionLink to the
// connection that asked (two clients under one title never get each other's
// answers). Holds the
// database, the user table and the link by reference. Server (UI) thread only;
// handlers log database failures and answer only what their exchange defines.
//
// A handler whose answer needs work off the server's thread (the image store's
// copies, a send job's file) holds its session (Hold) and answers later
// (Answer): meanwhile that client's further commands wait, in order, so its
// answers keep the order of its requests, while every other client is served.
// A worklist or reported list too long for one turn of the loop holds its session
// the same way while it goes on from the loop (DayListAnswers).
//
// Commands that change reports or requests on behalf of a workstation user
// (report save 2449, examination performed 2249) are carried out only for a
// session that logged in; the requests of clients outside the workstation
// (lists, lookups, search) need no login.

#include "report_server/database/UserRecord.h"
#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/DayListAnswers.h"
#include "report_server/sessions/ISessionHolds.h"
#include "report_server/sessions/ISessionLink.h"
#include "report_server/database/RequestDates.h"
#include "report_server/sessions/SessionRecordSets.h"

#include "platform/automation/EventSource.h"

#include <QObject>

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

class CCorvinaCtrl;
class StudySearchRun;

class CSessionServer : public ISessionHolds {
public:
    // Serves the clients of control: connects to its events at once and replies
    // through it. control must outlive this object.
    CSessionServer(platform::Database& db, const UserTable& users, CCorvinaCtrl& control);
    // Replies through link; the host calls the On... members itself.
    CSessionServer(platform::Database& db, const UserTable& users, ISessionLink& link);
    ~CSessionServer();
    CSessionServer(const CSessionServer&) = delete;
    CSessionServer& operator=(const CSessionServer&) = delete;

    // The link control's events, for the connection the link names as the event's
    // (ISessionLink::EventConnection). Status 0 is a client's hello, any other
    // status the close of that connection.
    void OnPutCommandStatus(const QString& title, std::int32_t status);
    void OnGetCommandMessage(const QString& remoteTitle, std::int32_t command, const QString& text);
    void OnGetCommandLong(const QString& remoteTitle, std::int32_t command, std::int32_t value);

    // Commands this class leaves to other parts of the server (the send job 17 and
    // the image store's 5000-5099) go to this handler when one is set.
    using OtherCommandHandler = std::function<void(CClientSession&, std::int32_t command, const QString& text)>;
    void SetOtherCommandHandler(OtherCommandHandler handler) { m_otherCommands = std::move(handler); }

    // Told the id of every session that ends (its connection closed, or renamed
    // by a hello), so other parts of the server drop what they kept for it.
    void SetSessionEndHandler(std::function<void(std::uint64_t sessionId)> handler)
    {
        m_sessionEnded = std::move(handler);
    }

    // The base date of day lists sent without a date (today unless set, for tests).
    void SetToday(std::function<CalendarDate()> today) { m_today = std::move(today); }

    // The longest a study search answers before other clients are served
    // (10 ms; tests shorten it).
    void SetSearchSlice(std::chrono::milliseconds slice) { m_searchSlice = slice; }

    // How much of a long day list one turn of the loop reads (tests make it small).
    void SetListSlice(const ListSlice& slice) { m_lists.SetSlice(slice); }

    // Closes the record sets of the handlers (before the database is closed).
    void CloseRecordSets() { m_sets.CloseAll(); }

    // ISessionHolds: the commands a held session's client sends meanwhile wait
    // (a close of its connection still ends it at once, and what waited with
    // it); after the answer they are handled in order, until one of them holds
    // the session again.
    void Hold(const CClientSession& session) override;
    bool Answer(std::uint64_t sessionId, const std::function<void(CClientSession&)>& answer) override;
    bool Holds(const CClientSession& session) const { return m_held.count(session.Id()) != 0; }

    // The first session under that title (tests, diagnostics).
    const CClientSession* FindSession(const std::string& remoteTitle) const;
    std::size_t SessionCount() const { return m_sessions.size(); }

private:
    CSessionServer(platform::Database& db, const UserTable& users, std::unique_ptr<ISessionLink> owned,
                   ISessionLink* link);

    void OnControlEvent(platform::DispId id, std::span<const platform::Variant> args);

    using TextHandler = void (*)(CSessionServer&, CClientSession&, std::int32_t, const QString&);
    struct TextRoute {
        TextHandler handler = nullptr;
        bool needsLogin = false;
    };
    static std::optional<TextRoute> FindTextRoute(std::int32_t command);

    // The session of the connection whose event is being handled.
    std::list<CClientSession>::iterator FindForEvent(const QString& remoteTitle);
    CClientSession* FindById(std::uint64_t id);
    // A client's event for its session, kept while the session is held.
    struct WaitingEvent {
        enum class Kind { Hello, Text, Long } kind;
        QString title;
        std::int32_t command = 0;
        QString text;
        std::int32_t value = 0;
    };
    // Runs the event on the session, or keeps it when the session is held.
    void Handle(CClientSession& session, WaitingEvent event);
    void Greet(CClientSession& session, const std::string& remoteTitle);
    void DispatchText(CClientSession& session, std::int32_t command, const QString& text);
    void DispatchLong(CClientSession& session, std::int32_t command, std::int32_t value);
    void Login(CClientSession& session, const QString& password);
    // The worklist or the reported list; the session is held while a long one
    // goes on from the loop.
    void RunNamedList(CClientSession& session, DayList list);
    // The session of that id ended: what was kept for it is dropped.
    void Ended(std::uint64_t sessionId);
    // The study search (2), a slice at a time; the session is held between slices.
    void StartStudySearch(CClientSession& session);
    void ContinueStudySearch(CClientSession& session, std::shared_ptr<StudySearchRun> run);
    void SendUserList(CClientSession& session);

    const UserTable& m_users;
    std::unique_ptr<ISessionLink> m_ownedLink;
    ISessionLink& m_link;
    CCorvinaCtrl* m_control = nullptr;
    platform::SinkCookie m_cookie = 0;
    SessionRecordSets m_sets;
    std::list<CClientSession> m_sessions;  // creation order
    std::map<std::uint64_t, std::deque<WaitingEvent>> m_held;  // by session id
    DayListAnswers m_lists;
    std::function<CalendarDate()> m_today;
    OtherCommandHandler m_otherCommands;
    std::function<void(std::uint64_t)> m_sessionEnded;
    std::chrono::milliseconds m_searchSlice{10};
    QObject m_anchor;  // posted slices of searches die with the server
};
