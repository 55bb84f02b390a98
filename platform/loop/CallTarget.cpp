#include "platform/loop/CallTarget.h"

#include "platform/core/Log.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace platform {

struct CallTarget::State {
    std::mutex mutex;
    QObject* owner = nullptr;  // null once the object is destroyed
    QMetaObject::Connection watch;

    ~State() { QObject::disconnect(watch); }
};

namespace {

// --- application quit watch -------------------------------------------------------

std::atomic<bool> g_quitting{false};
std::mutex g_watchMutex;
QCoreApplication* g_watchedApp = nullptr;  // guarded by g_watchMutex

// Hooks the quit signal of the current application object, once per instance. Only the
// end of the main loop counts: a quit request may still be refused (a window that will
// not close), and a refused request must not cut the UI thread off from its workers.
void EnsureQuitWatch()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    std::lock_guard lock(g_watchMutex);
    if (g_watchedApp == app)
        return;
    g_watchedApp = app;
    g_quitting = false;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { g_quitting = true; },
                     Qt::DirectConnection);
}

void RunGuarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        LOG_ERROR("call on owner thread failed: " << e.what());
    } catch (...) {
        LOG_ERROR("call on owner thread failed with an unknown exception");
    }
}

bool Post(QObject* owner, std::function<void()> call)
{
    return QMetaObject::invokeMethod(
        owner, [call = std::move(call)] { RunGuarded(call); }, Qt::QueuedConnection);
}

bool HasDispatcher(const QPointer<QThread>& thread)
{
    QThread* t = thread.data();
    return t && t->eventDispatcher() != nullptr;
}

// --- sent calls ---------------------------------------------------------------------

enum class SendStatus { Pending, Running, Done, Dropped, Abandoned };

struct SentCall {
    std::mutex mutex;
    std::condition_variable changed;
    SendStatus status = SendStatus::Pending;
    bool threadEnded = false;
    std::function<void()> call;
};

// Travels with the queued event; when the event is destroyed without having run (its
// receiver or its thread went away) the waiting sender learns it at once.
struct DropNotice {
    explicit DropNotice(std::shared_ptr<SentCall> sent) : m_sent(std::move(sent)) {}
    ~DropNotice()
    {
        std::lock_guard lock(m_sent->mutex);
        if (m_sent->status == SendStatus::Pending) {
            m_sent->status = SendStatus::Dropped;
            m_sent->changed.notify_all();
        }
    }
    DropNotice(const DropNotice&) = delete;
    DropNotice& operator=(const DropNotice&) = delete;

    std::shared_ptr<SentCall> m_sent;
};

void RunSent(const std::shared_ptr<SentCall>& sent)
{
    {
        std::lock_guard lock(sent->mutex);
        if (sent->status != SendStatus::Pending)
            return;  // the sender gave up before the call was picked up
        sent->status = SendStatus::Running;
    }
    RunGuarded(sent->call);
    std::lock_guard lock(sent->mutex);
    sent->status = SendStatus::Done;
    sent->changed.notify_all();
}

thread_local WhileSendWaits* t_whileSendWaits = nullptr;

// How long a thread may take to get its event dispatcher (a thread just started
// creates it on its own); a thread without one after that runs no event loop.
constexpr auto kDispatcherGrace = std::chrono::milliseconds(200);

// Posts the call to the owner (alive, on `thread`, not the caller's thread) and waits.
// `post` performs the post; it returns false when the owner is gone.
bool SendAcross(QThread* thread, std::function<void()> call,
                std::optional<std::chrono::milliseconds> bound,
                const std::function<bool(std::function<void()>)>& post)
{
    if (!thread || thread->isFinished() || IsApplicationQuitting())
        return false;
    QPointer<QThread> guardedThread(thread);
    const auto start = std::chrono::steady_clock::now();

    auto sent = std::make_shared<SentCall>();
    sent->call = std::move(call);

    // A worker thread that ends while the call waits in its queue never runs it.
    std::weak_ptr<SentCall> weak = sent;
    QMetaObject::Connection endWatch = QObject::connect(
        thread, &QThread::finished, thread,
        [weak] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->threadEnded = true;
                s->changed.notify_all();
            }
        },
        Qt::DirectConnection);
    if (thread->isFinished()) {  // ended before the watch was in place
        std::lock_guard lock(sent->mutex);
        sent->threadEnded = true;
    }

    auto notice = std::make_shared<DropNotice>(sent);
    bool posted = post([notice] { RunSent(notice->m_sent); });
    notice.reset();
    if (!posted) {
        QObject::disconnect(endWatch);
        return false;
    }

    // The call is queued: the sender's own work goes on beside it.
    WhileSendWaits::RunPending();
    const auto deadline = bound ? std::chrono::steady_clock::now() + *bound
                                : std::chrono::steady_clock::time_point::max();
    bool ran = false;
    {
        std::unique_lock lock(sent->mutex);
        for (;;) {
            if (sent->status == SendStatus::Done) {
                ran = true;
                break;
            }
            if (sent->status == SendStatus::Dropped)
                break;
            const auto now = std::chrono::steady_clock::now();
            if (sent->status == SendStatus::Pending &&
                (sent->threadEnded || IsApplicationQuitting() || now >= deadline ||
                 (now - start >= kDispatcherGrace && !HasDispatcher(guardedThread)))) {
                sent->status = SendStatus::Abandoned;
                break;
            }
            // Short slices: quitting is only seen by polling.
            auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            sent->changed.wait_until(lock, std::min(slice, deadline));
        }
    }
    QObject::disconnect(endWatch);
    return ran;
}

}  // namespace

CallTarget::CallTarget(QObject* owner)
{
    if (!owner)
        return;
    EnsureQuitWatch();
    m_state = std::make_shared<State>();
    m_state->owner = owner;
    std::weak_ptr<State> weak = m_state;
    // Runs on the destroying thread at the start of the object's destruction, before
    // its queued calls are discarded.
    m_state->watch = QObject::connect(owner, &QObject::destroyed, [weak] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->owner = nullptr;
        }
    });
}

bool CallTarget::IsAlive() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->owner != nullptr;
}

WhileSendWaits::WhileSendWaits(std::function<void()> work) : m_work(std::move(work)), m_outer(t_whileSendWaits)
{
    t_whileSendWaits = this;
}

WhileSendWaits::~WhileSendWaits()
{
    if (t_whileSendWaits == this)
        t_whileSendWaits = m_outer;
}

void WhileSendWaits::RunPending()
{
    WhileSendWaits* pending = t_whileSendWaits;
    if (!pending || pending->m_ran || !pending->m_work)
        return;
    pending->m_ran = true;  // once, even when the work itself sends
    RunGuarded(pending->m_work);
}

bool IsApplicationQuitting()
{
    return g_quitting.load() || QCoreApplication::closingDown();
}

bool PostCall(QObject* owner, std::function<void()> call)
{
    if (!owner || !call)
        return false;
    EnsureQuitWatch();
    return Post(owner, std::move(call));
}

bool PostCall(const CallTarget& target, std::function<void()> call)
{
    if (!target.m_state || !call)
        return false;
    std::lock_guard lock(target.m_state->mutex);
    // Posting under the lock: the owner cannot finish its destruction meanwhile, and
    // its destruction discards whatever was posted before.
    if (!target.m_state->owner)
        return false;
    return Post(target.m_state->owner, std::move(call));
}

bool SendCall(QObject* owner, std::function<void()> call,
              std::optional<std::chrono::milliseconds> bound)
{
    if (!owner || !call)
        return false;
    EnsureQuitWatch();
    QThread* thread = owner->thread();
    if (thread == QThread::currentThread()) {
        RunGuarded(call);
        return true;
    }
    return SendAcross(thread, std::move(call), bound,
                      [owner](std::function<void()> run) { return Post(owner, std::move(run)); });
}

bool SendCall(const CallTarget& target, std::function<void()> call,
              std::optional<std::chrono::milliseconds> bound)
{
    if (!target.m_state || !call)
        return false;
    std::shared_ptr<CallTarget::State> state = target.m_state;
    QThread* thread = nullptr;
    {
        std::lock_guard lock(state->mutex);
        if (!state->owner)
            return false;
        thread = state->owner->thread();
    }
    if (thread == QThread::currentThread()) {
        // Only this thread can destroy the owner, so it stays alive until the call.
        RunGuarded(call);
        return true;
    }
    return SendAcross(thread, std::move(call), bound, [state](std::function<void()> run) {
        std::lock_guard lock(state->mutex);
        return state->owner && Post(state->owner, std::move(run));
    });
}

}  // namespace platform
