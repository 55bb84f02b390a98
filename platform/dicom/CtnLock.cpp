/*
 * Serialises CTN calls behind one process-wide recursive mutex, counting each thread's depth so
 * CtnLockHeld can be asserted, and turns CTN's global condition stack into text: CtnTakeConditions
 * points a thread-local string at its local buffer while COND_ExtractConditions runs
 * CollectCondition over the stacked conditions, then clears the stack.
 */
#include "platform/dicom/CtnLock.h"

#include "platform/core/Log.h"
#include "platform/dicom/Ctn.h"

#include <cassert>

namespace platform {
namespace {

std::recursive_mutex& CtnMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Counts this thread's nested CtnLocks, since the recursive mutex cannot be asked whether the
// calling thread holds it.
thread_local int t_lockDepth = 0;

// Collects the condition texts during COND_ExtractConditions (runs under the lock).
thread_local std::string* t_collected = nullptr;

extern "C" CTNBOOLEAN CollectCondition(CONDITION, char* text) {
    if (t_collected != nullptr && text != nullptr && text[0] != '\0') {
        if (!t_collected->empty()) t_collected->append("; ");
        t_collected->append(text);
    }
    return TRUE;
}

}  // namespace

CtnLock::CtnLock() : m_lock(CtnMutex()) { ++t_lockDepth; }

CtnLock::~CtnLock() { --t_lockDepth; }

bool CtnLockHeld() { return t_lockDepth > 0; }

std::string CtnTakeConditions() {
    assert(CtnLockHeld());
    std::string texts;
    t_collected = &texts;
    // The callback's C declaration has an empty parameter list.
    COND_ExtractConditions(reinterpret_cast<CTNBOOLEAN (*)()>(reinterpret_cast<void (*)()>(&CollectCondition)));
    t_collected = nullptr;
    COND_PopCondition(TRUE);
    return texts;
}

Status CtnStatus(unsigned long condition, const std::string& what) {
    if (CTN_SUCCESS(condition)) return Status::Ok();
    std::string text = what;
    std::string stacked = CtnTakeConditions();
    if (!stacked.empty()) text += ": " + stacked;
    else {
        char code[32];
        snprintf(code, sizeof code, ": CTN condition 0x%lx", condition);
        text += code;
    }
    LOG_DEBUG(text);
    return Status::Error(text);
}

}  // namespace platform
