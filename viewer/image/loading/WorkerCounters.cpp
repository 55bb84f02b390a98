#include "viewer/image/loading/WorkerCounters.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_waitLock;
std::condition_variable g_waitChanged;
uint64_t g_generation = 0;
}  // namespace

std::atomic<int>& LoaderCount()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int>& LutThreadCount()
{
    static std::atomic<int> count{0};
    return count;
}

void NotifyWorkers()
{
    {
        std::lock_guard<std::mutex> lock(g_waitLock);
        ++g_generation;
    }
    g_waitChanged.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);  // wakes a pumping wait
}

void WaitForWorkers(const std::function<bool()>& done)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        while (!done()) {
            // A worker's sent call queued behind the event being handled now is not
            // delivered by processEvents until something new is posted: send it first.
            QCoreApplication::sendPostedEvents();
            if (done())
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(g_waitLock);
    while (!done()) {
        const uint64_t seen = g_generation;
        lock.unlock();
        if (done())
            return;
        lock.lock();
        g_waitChanged.wait(lock, [&] { return g_generation != seen; });
    }
}
