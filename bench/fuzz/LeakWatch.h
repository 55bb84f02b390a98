#pragma once
// Finds memory a stage of a case lost, and lets the run go on after it: every
// heap block allocated since the last check is noted (through the sanitizer's
// allocation hooks), LeakSanitizer is asked for unreachable blocks, and when it
// reports some, the blocks noted since the last check are marked as not to be
// reported again. Sanitized builds only (elsewhere nothing is ever found). One
// thread.

namespace fuzz {

// Starts noting allocations (once per process).
void StartLeakWatch();

// Reports (to the standard error stream) memory no longer reachable; true when
// there was some. What was allocated since the previous check and is still
// held is never reported after this check.
bool CheckLeaks();

}  // namespace fuzz
