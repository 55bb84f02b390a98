#pragma once
// The capture library's millisecond clock: a steady count since an arbitrary start,
// wrapping at 2^32 like the multimedia timer it stands in for. Any thread.

#include <cstdint>

namespace grapnel {

std::uint32_t SteadyMilliseconds();

}  // namespace grapnel
