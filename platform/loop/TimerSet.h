#pragma once
// Timers of one owner keyed by an integer id, the stand-in for per-window timers:
// setting an id again replaces its timer, killing stops it. Each tick calls the
// handler with the id on the owner's thread. Owner thread only; the timers are
// children of the owner and die with it.

#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <map>

class QObject;
class QTimer;

namespace platform {

class TimerSet {
public:
    using Handler = std::function<void(int id)>;

    // `handler` receives the ticks of every timer set without a handler of its own.
    explicit TimerSet(QObject* owner, Handler handler = {});
    ~TimerSet();
    TimerSet(const TimerSet&) = delete;
    TimerSet& operator=(const TimerSet&) = delete;

    // Starts (or restarts with the new interval) the timer `id`; it ticks every
    // `interval` until killed. A tick handler of its own replaces the shared one.
    // Returns false when the owner is gone.
    bool Set(int id, std::chrono::milliseconds interval, Handler handler = {});
    // Stops the timer `id`; false when no such timer was set.
    bool Kill(int id);
    void KillAll();
    bool IsActive(int id) const;

private:
    struct Entry {
        QPointer<QTimer> timer;  // dies with the owner
        Handler handler;
    };
    void OnTick(int id);

    QPointer<QObject> m_owner;
    Handler m_handler;
    std::map<int, Entry> m_timers;
};

}  // namespace platform
