#pragma once
// What the image library's worker threads share besides ImageLock(): the
// counters of running loaders and window/level threads, the series array type
// (the view control's stack heads, walked under ImageLock()), and the wait of
// a controlling thread for a worker's state to change, which keeps serving the
// user-interface thread's events meanwhile so that the worker's sent messages
// are answered. Any thread.

#include <atomic>
#include <functional>
#include <vector>

class CImageObject;

// The stack heads of the open study; read and changed only under ImageLock().
using SeriesArray = std::vector<CImageObject*>;

std::atomic<int>& LoaderCount();
std::atomic<int>& LutThreadCount();

// Wakes every WaitForWorkers; a worker calls it after each state change that
// a controlling thread may wait for.
void NotifyWorkers();

// Returns once done() is true. On the user-interface thread its events are
// processed while waiting; elsewhere the thread sleeps until NotifyWorkers.
void WaitForWorkers(const std::function<bool()>& done);
