#include "platform/net/LoopTurnEnd.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

namespace platform {

namespace {

struct TurnQueue {
    std::vector<std::function<void()>> calls;
    // The dispatcher whose signals run the queue, and the receiver of those
    // connections. The receiver lives as long as the thread: a dispatcher replaced
    // (a new application object) is found by the null or different pointer and
    // connected anew.
    QPointer<QAbstractEventDispatcher> dispatcher;
    QObject* receiver = nullptr;
};

TurnQueue& ThisThreadQueue()
{
    thread_local TurnQueue queue;
    return queue;
}

void RunQueue()
{
    TurnQueue& queue = ThisThreadQueue();
    if (queue.calls.empty())
        return;
    std::vector<std::function<void()>> calls;
    calls.swap(queue.calls);
    for (std::function<void()>& call : calls)
        call();
}

}  // namespace

void LoopTurnEnd::Post(std::function<void()> call)
{
    TurnQueue& queue = ThisThreadQueue();
    queue.calls.push_back(std::move(call));
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (dispatcher && queue.dispatcher != dispatcher) {
        if (!queue.receiver)
            queue.receiver = new QObject();  // kept for the thread's life, like the queue
        queue.dispatcher = dispatcher;
        // aboutToBlock comes when a loop is about to wait, awake when it processes
        // events without waiting (and, depending on the dispatcher, after a wait):
        // either means the turn that queued the calls is over.
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, queue.receiver, &RunQueue);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, queue.receiver, &RunQueue);
    }
}

std::size_t LoopTurnEnd::Pending()
{
    return ThisThreadQueue().calls.size();
}

}  // namespace platform
