#pragma once
// The linear window ramp of 16-bit samples and its vector mapping: the same
// bytes as the 65,536-entry window table, computed 16 or 32 samples at a time
// (SSE2 everywhere; AVX2 with FMA, or AVX-512, where the processor has them). Pure functions
// of their arguments: any thread may call them; nothing fails.

#include <cstddef>
#include <cstdint>

namespace window_mapping {

// The window in stored units, as the table is built from it: samples below
// `lo` give 0, above `hi` 255, between them MulDiv(i - lo, 255, hi - lo + 1);
// MONOCHROME1 inverts that. Samples from 2^bitsStored on give 0, inverted or not.
struct WindowRamp {
    int64_t lo = 0, hi = 0;
    int bitsStored = 16;  // 1 .. 16
    bool invert = false;
    bool operator==(const WindowRamp&) const = default;
};

// How the vector mapping computes the ramp. Single precision is exact for
// ramps up to kSinglePrecisionSpan samples wide; double precision for all.
enum class Kernel { Sse2Single, Sse2Double, Avx2Single, Avx512Single };
constexpr int64_t kSinglePrecisionSpan = 8192;

// True when this processor runs the kernel and the kernel is exact for the ramp.
bool KernelFits(Kernel kernel, const WindowRamp& ramp);
// The fastest kernel that fits the ramp on this processor.
Kernel BestKernel(const WindowRamp& ramp);

// Maps `count` samples through the ramp into bytes with the given kernel;
// one that does not fit gives way to double precision. The two buffers must
// not overlap.
void MapSamples(Kernel kernel, const WindowRamp& ramp, const uint16_t* in, uint8_t* out, size_t count);
// The same with the best kernel.
inline void MapSamples(const WindowRamp& ramp, const uint16_t* in, uint8_t* out, size_t count)
{
    MapSamples(BestKernel(ramp), ramp, in, out, count);
}

}  // namespace window_mapping
