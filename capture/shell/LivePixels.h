#pragma once
// One row of a device frame as 32-bit pixels (0xFFRRGGBB) for the live picture:
// 8-bit grey through the identity ramp, 8-bit through a 256-entry colour table,
// 24-bit blue-green-red. Reads exactly `count` source pixels and writes `count`
// pixels (the grey row also asks the processor for output lines ahead of the
// ones it writes: a hint that reads and writes nothing); source and output must
// not overlap. Pure functions, any thread; the processor's widest vector unit
// (AVX2, else SSE2) is chosen once, at the first row drawn.

#include <cstdint>

namespace live_pixels {

void GreyRow(const std::uint8_t* in, std::uint32_t* out, int count);
void TableRow(const std::uint8_t* in, const std::uint32_t* table, std::uint32_t* out, int count);
void BgrRow(const std::uint8_t* in, std::uint32_t* out, int count);

}  // namespace live_pixels
