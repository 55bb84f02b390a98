#pragma once
// The process-wide mutex of the image library: held while a thread walks or
// changes the stack links of the series array and around every redraw request a
// worker sends to the view control (a loaded image, a rendered picture, progress);
// the loader's attributes and decode-start messages, whose handlers run the host's
// code, go without it. Recursive, since a one-shot load on the user-interface
// thread sends while holding it. Lock order: ImageLock before the CTN lock.

#include <mutex>

std::recursive_mutex& ImageLock();
