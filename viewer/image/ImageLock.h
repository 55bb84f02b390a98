#pragma once
// The process-wide mutex of the image library: held while a thread walks or
// changes the stack links of the series array and around every message a worker
// sends to the view control. Recursive, since the view control's handlers run
// inside a worker's send while the worker holds it. Lock order: ImageLock before
// the CTN lock; never wait for another thread while holding it.

#include <mutex>

std::recursive_mutex& ImageLock();
