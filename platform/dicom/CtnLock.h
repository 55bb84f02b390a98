#pragma once
// The one process-wide lock around CTN. CTN keeps its condition stack and its
// counters in globals and its thread routines are empty in this build, so every
// call into it, from any thread, is made while a CtnLock is alive. The lock is
// recursive: a callback that CTN runs under the lock may call CTN again.

#include "platform/core/Status.h"

#include <mutex>
#include <string>

namespace platform {

class CtnLock {
public:
    CtnLock();
    ~CtnLock();
    CtnLock(const CtnLock&) = delete;
    CtnLock& operator=(const CtnLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// True while the calling thread holds the CTN lock.
bool CtnLockHeld();

// Turns a CTN condition into a Status. On failure the text is `what` followed by
// every condition CTN has stacked (top first), and the stack is cleared so the
// next caller starts clean. Must be called while a CtnLock is held.
Status CtnStatus(unsigned long condition, const std::string& what);

// Clears CTN's condition stack, returning the texts it held (top first, joined
// by "; "), empty when it held none. Must be called while a CtnLock is held.
std::string CtnTakeConditions();

}  // namespace platform
