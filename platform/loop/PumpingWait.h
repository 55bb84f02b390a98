#pragma once
// A bounded wait that keeps the calling thread's events flowing: a nested event loop
// that ends when a condition holds or a time bound passes. Used where the caller must
// wait for workers whose queued and sent calls still have to be delivered on this
// thread meanwhile. Call it on a thread with an event loop (normally the UI thread).

#include <chrono>
#include <functional>

namespace platform {

// Runs the calling thread's events until done() is true (it is checked before the
// wait, each time the thread wakes up and at least every few milliseconds) or `bound`
// has passed. Returns whether done() held at the end. Without an application object
// it sleeps and polls instead of pumping.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// Runs the calling thread's events for `duration` (a pumping sleep).
void PumpFor(std::chrono::milliseconds duration);

// Runs the calling thread's events until every timer of this thread started before
// the call and due within `due` from now has fired, and the calls and events those
// posted were delivered: a precise timer started now for a tenth more than `due`
// marks the end, and a thread's timers fire in the order they fall due, however
// late a loaded machine runs the loop. A test waits so before it checks that an
// action a timer would have taken by then did not happen. Needs an application
// object.
void PumpPast(std::chrono::milliseconds due);

}  // namespace platform
