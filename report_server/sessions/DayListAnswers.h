#pragma once
// The worklist and reported-list answers of every session (NamedListAnswer). A
// list read and queued within its first slice is answered at once, as any other
// request is; a longer one goes on from the server's loop, one slice of reading
// (or a slice's time of queuing its answer) a turn, taking turns with the other
// lists and with every other client's requests. A piece is queued only while the
// connection holds less than kQueuedBytes its peer has not taken, so a peer that
// reads slowly does not make the server hold its whole answer in the link. Owns
// the answers in progress and the timer that drives them; Finished names (by id)
// the session whose answer went out whole (never from inside Start). What a
// long answer made is freed a few blocks a turn after it, so no turn frees a
// list's whole memory at once. Server's one thread.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/ISessionLink.h"
#include "report_server/sessions/NamedListAnswer.h"

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>

class DayListAnswers {
public:
    // A piece of an answer: as much as the link gathers before it hands a backlog
    // to the socket, so the link's buffer stays small and is used again.
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    static constexpr std::size_t kQueuedBytes = 4 * 1024 * 1024;
    // The largest buffers an answer hands on to the next.
    static constexpr std::size_t kKeptBytes = 8 * 1024 * 1024;
    // How often a list waiting for its peer to read looks again.
    static constexpr int kWaitForPeerMs = 5;
    // How many blocks of a finished answer one turn frees.
    static constexpr std::size_t kShedBlocks = 16;

    DayListAnswers(platform::Database& db, ISessionLink& link);
    DayListAnswers(const DayListAnswers&) = delete;
    DayListAnswers& operator=(const DayListAnswers&) = delete;

    using Finished = std::function<void(std::uint64_t sessionId)>;
    void SetFinished(Finished finished) { m_finished = std::move(finished); }
    void SetSlice(const ListSlice& slice) { m_slice = slice; }

    // Answers the session's list (DayList::Worklist or DayList::Reported) over the
    // window of its fields: true when the answer is queued whole now; false when
    // it goes on from the loop (Finished follows).
    bool Start(const CClientSession& session, DayList list, const CalendarDate& today);
    // The session of that id ended: its answer is dropped where it stands.
    void Drop(std::uint64_t sessionId);

private:
    struct Pending {
        std::uint64_t sessionId;
        std::int32_t connection;
        NamedListAnswer answer;
    };
    // One turn: a slice or a piece for each list in progress, a few blocks freed
    // of the first answer done.
    void Turn();
    // Reads and sends what this turn allows; true once the answer is queued whole.
    bool Advance(Pending& pending);
    // Queues pieces while the connection holds less than kQueuedBytes unsent, for
    // no longer than a slice's time; true once the answer is queued whole.
    bool Send(NamedListAnswer& answer, std::int32_t connection);

    // An answer's buffers back for the next one, no more than kKeptBytes of them.
    void Keep(NamedListAnswer& answer);

    platform::Database& m_db;
    ISessionLink& m_link;
    ListSlice m_slice;
    Finished m_finished;
    std::list<Pending> m_pending;  // in the order they were asked for
    std::list<Pending> m_done;     // out or dropped, with blocks still to free
    NamedListAnswer::Buffers m_spare;
    QTimer m_timer;
};
