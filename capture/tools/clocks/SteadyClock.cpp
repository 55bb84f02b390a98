/*
 * Reads the steady clock in milliseconds, keeping only the low 32 bits, so the count wraps.
 */
#include "capture/tools/clocks/SteadyClock.h"

#include <chrono>

namespace grapnel {

std::uint32_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace grapnel
