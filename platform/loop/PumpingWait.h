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

}  // namespace platform
