/*
 * Runs each named day list as a NamedListAnswer. Start tries one slice at once, and whatever
 * remains waits in m_pending for Turn, which the single-shot timer calls from the event loop.
 * Finished and dropped answers move to m_done. There, Turn frees their blocks a few at a time and
 * hands the last buffers to the next answer through m_spare.
 */
#include "report_server/sessions/DayListAnswers.h"

#include <chrono>
#include <iterator>
#include <vector>

DayListAnswers::DayListAnswers(platform::Database& db, ISessionLink& link) : m_db(db), m_link(link)
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Turn(); });
}

bool DayListAnswers::Start(const CClientSession& session, DayList list, const CalendarDate& today)
{
    // The spare buffers move into this answer, and Keep refills m_spare once an answer is out.
    NamedListAnswer answer(list, session.examClass, MakeDayWindow(session.dateText, session.daySpan, today),
                           std::move(m_spare));
    if (answer.Read(m_db, m_slice) && Send(answer, session.Connection())) {
        Keep(answer);
        return true;
    }
    // A pending answer goes on only from the loop on a zero timer, so Finished is never raised
    // inside Start.
    m_pending.push_back({session.Id(), session.Connection(), std::move(answer)});
    if (!m_timer.isActive())
        m_timer.start(0);
    return false;
}

void DayListAnswers::Keep(NamedListAnswer& answer)
{
    m_spare = answer.Release(kKeptBytes);
}

bool DayListAnswers::Send(NamedListAnswer& answer, std::int32_t connection)
{
    const auto end = std::chrono::steady_clock::now() + m_slice.time;
    bool sent = false;
    while (!sent && m_link.Unsent(connection) < kQueuedBytes) {
        sent = answer.Send(m_link, connection, kPieceBytes);
        if (std::chrono::steady_clock::now() >= end)
            break;
    }
    return sent;
}

void DayListAnswers::Drop(std::uint64_t sessionId)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // next is taken before the splice, because after it the node belongs to m_done.
        const auto next = std::next(it);
        if (it->sessionId == sessionId)
            m_done.splice(m_done.end(), m_pending, it);
        it = next;
    }
}

bool DayListAnswers::Advance(Pending& pending)
{
    if (!pending.answer.ReadWhole() && !pending.answer.Read(m_db, m_slice))
        return false;
    return Send(pending.answer, pending.connection);
}

void DayListAnswers::Turn()
{
    std::vector<std::uint64_t> finished;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const auto next = std::next(it);
        if (Advance(*it)) {
            finished.push_back(it->sessionId);
            m_done.splice(m_done.end(), m_pending, it);
        }
        it = next;
    }
    if (!m_done.empty() && m_done.front().answer.Shed(kKeptBytes, kShedBlocks)) {
        Keep(m_done.front().answer);
        m_done.pop_front();
    }
    // Finished may start further lists (a session's requests that waited).
    for (const std::uint64_t sessionId : finished)
        if (m_finished)
            m_finished(sessionId);
    if ((m_pending.empty() && m_done.empty()) || m_timer.isActive())
        return;
    // The 5 ms wait is used only when nothing is left to free and every list is read whole with
    // its connection full. In any other case the next turn comes at once.
    bool waitingForPeer = m_done.empty();
    for (const Pending& pending : m_pending)
        waitingForPeer &= pending.answer.ReadWhole() && m_link.Unsent(pending.connection) >= kQueuedBytes;
    m_timer.start(waitingForPeer ? kWaitForPeerMs : 0);
}
