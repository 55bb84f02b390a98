#include "platform/loop/TimerSet.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

namespace platform {

TimerSet::TimerSet(QObject* owner, Handler handler) : m_owner(owner), m_handler(std::move(handler)) {}

TimerSet::~TimerSet()
{
    KillAll();
}

bool TimerSet::Set(int id, std::chrono::milliseconds interval, Handler handler)
{
    if (!m_owner)
        return false;
    Entry& entry = m_timers[id];
    if (!entry.timer) {  // new id, or its timer went with an earlier owner
        entry.timer = new QTimer(m_owner);
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer, [this, id] { OnTick(id); });
    }
    entry.handler = std::move(handler);
    entry.timer->setInterval(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, interval.count())));
    entry.timer->start();  // restarts a running timer with the new interval
    return true;
}

bool TimerSet::Kill(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    // The timer object may already have gone with its owner.
    QPointer<QTimer> timer = it->second.timer;
    m_timers.erase(it);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    return true;
}

void TimerSet::KillAll()
{
    while (!m_timers.empty())
        Kill(m_timers.begin()->first);
}

bool TimerSet::IsActive(int id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second.timer && it->second.timer->isActive();
}

void TimerSet::OnTick(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // Copy: the handler may kill or reset this very timer.
    Handler handler = it->second.handler ? it->second.handler : m_handler;
    if (handler)
        handler(id);
}

}  // namespace platform
