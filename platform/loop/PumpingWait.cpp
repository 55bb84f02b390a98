#include "platform/loop/PumpingWait.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <thread>

namespace platform {

namespace {
// How often the condition is looked at when nothing else wakes the thread.
constexpr int kPollMs = 5;
}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    const qint64 boundMs = std::max<qint64>(0, bound.count());

    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!QCoreApplication::instance() || !dispatcher) {
        while (!done()) {
            if (clock.elapsed() >= boundMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        return true;
    }

    QEventLoop loop;
    bool finished = false;
    bool met = false;  // the condition was seen true: a later flicker does not undo that
    auto check = [&] {
        if (finished)
            return;
        met = done();
        if (met || clock.elapsed() >= boundMs) {
            finished = true;
            loop.quit();
        }
    };
    QTimer tick;
    tick.setInterval(kPollMs);
    QObject::connect(&tick, &QTimer::timeout, &loop, check);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, check);
    // Each wake-up of the thread (an event, a queued call) gets a look, so a worker
    // finishing is noticed as soon as its last message was handled.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check, Qt::DirectConnection);
    // Calls posted before the event being handled now (a worker's sent call among
    // them) are not delivered by a nested loop until something new is posted.
    QCoreApplication::sendPostedEvents();
    check();
    if (finished)
        return met || done();
    tick.start();
    limit.start(static_cast<int>(std::max<qint64>(0, boundMs - clock.elapsed())));
    loop.exec();
    return met || done();
}

void PumpFor(std::chrono::milliseconds duration)
{
    PumpUntil([] { return false; }, duration);
}

void PumpPast(std::chrono::milliseconds due)
{
    // A coarse timer may fire up to 5 % of its interval late.
    const auto marker = due + due / 10 + std::chrono::milliseconds(1);
    QEventLoop loop;
    QTimer::singleShot(marker, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents();
}

}  // namespace platform
