#pragma once
// Runs queued calls once control is back in the event loop of the thread that
// queued them: when that loop next looks for events (its dispatcher's aboutToBlock
// or awake), so before anything else the loop then runs, posted events and timers
// included. Each call runs once, on the queuing thread; a call queued while the
// queue runs waits for the next turn. On a thread without an event dispatcher
// (no Qt event loop) nothing runs them: like the sockets, callers need one.

#include <cstddef>
#include <functional>

namespace platform {

class LoopTurnEnd {
public:
    // Queues call for the end of the current turn of this thread's event loop.
    static void Post(std::function<void()> call);
    // Calls waiting on this thread (tests).
    static std::size_t Pending();
};

}  // namespace platform
