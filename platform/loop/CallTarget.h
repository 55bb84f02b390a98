#pragma once
// Calls delivered on the thread that owns a QObject: the stand-in for posting and
// sending window messages. PostCall queues and never blocks; SendCall runs the call
// on the owner's thread and waits for it. Both may be called from any thread.
// Failure is a false result (owner gone, its thread not looping, application quitting).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QObject;

namespace platform {

// A weak, thread-safe address of a QObject, like a window handle: workers keep a copy
// and post or send to it; once the object is destroyed every call is refused. Create it
// while the object is known to be alive (normally on its own thread); copies are cheap
// and may be used from any thread.
class CallTarget {
public:
    CallTarget() = default;  // addresses nothing: every call is refused
    explicit CallTarget(QObject* owner);

    // True while the object lives (a snapshot: it may die right after).
    bool IsAlive() const;

    struct State;  // shared with the posted calls; defined in the source

private:
    friend bool PostCall(const CallTarget&, std::function<void()>);
    friend bool SendCall(const CallTarget&, std::function<void()>,
                         std::optional<std::chrono::milliseconds>);
    std::shared_ptr<State> m_state;
};

// Queues `call` to run on the owner's thread after what was queued before it from the
// same thread (per-sender order is kept). Never blocks. Returns false when the owner
// is null or already gone; a call still queued when the owner is destroyed is dropped
// without running. The QObject* form needs the owner alive at the moment of the call
// (as a window handle must be valid); workers that may outlive it use a CallTarget.
bool PostCall(QObject* owner, std::function<void()> call);
bool PostCall(const CallTarget& owner, std::function<void()> call);

// Runs `call` on the owner's thread and returns after it has run: directly when the
// caller is on that thread, otherwise as a queued call the caller waits for (the owner
// thread's event loop, nested pumping waits included, runs it). Returns true only when
// the call ran. Returns false without running it when the owner is null or gone, its
// thread has finished or has no event dispatcher, the application is quitting, or the
// optional bound passes before the owner's thread picks the call up; a call that has
// started is always waited for. Exceptions thrown by `call` are caught and logged.
bool SendCall(QObject* owner, std::function<void()> call,
              std::optional<std::chrono::milliseconds> bound = std::nullopt);
bool SendCall(const CallTarget& owner, std::function<void()> call,
              std::optional<std::chrono::milliseconds> bound = std::nullopt);

// Work the sending thread does beside a call it sends: while an object of this class
// lives, the first SendCall on its thread that hands the call to another thread runs
// `work` once, right after queuing the call and before waiting for it, so both threads
// work at once instead of this one sleeping through the round trip. Ran() tells
// whether it ran (a call run directly, or refused, runs no work). The work must not
// touch what the call may change; exceptions it throws are logged. Create and destroy
// on one thread, innermost last.
class WhileSendWaits {
public:
    explicit WhileSendWaits(std::function<void()> work);
    ~WhileSendWaits();
    WhileSendWaits(const WhileSendWaits&) = delete;
    WhileSendWaits& operator=(const WhileSendWaits&) = delete;

    bool Ran() const { return m_ran; }
    // Runs the work of this thread's innermost pending object, if any (SendCall's part).
    static void RunPending();

private:
    std::function<void()> m_work;
    WhileSendWaits* m_outer = nullptr;
    bool m_ran = false;
};

// Sends a call that produces a value; std::nullopt when the call did not run.
// `owner` is a QObject* (or pointer to a subclass) or a CallTarget.
template <typename Owner, typename Call>
auto SendCallFor(const Owner& owner, Call&& call,
                 std::optional<std::chrono::milliseconds> bound = std::nullopt)
    -> std::optional<std::invoke_result_t<Call&>>
{
    std::optional<std::invoke_result_t<Call&>> result;
    if (!SendCall(owner, [&result, &call] { result.emplace(call()); }, bound))
        return std::nullopt;
    return result;
}

// True once the application's main event loop has ended (or the application object is
// being destroyed); SendCall refuses to wait from then on, so workers joined during
// shutdown, without pumping, are not stuck sending to the UI thread.
bool IsApplicationQuitting();

}  // namespace platform
