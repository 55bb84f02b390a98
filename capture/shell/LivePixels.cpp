#include "capture/shell/LivePixels.h"

#include <cstring>

namespace live_pixels {

// Each function is compiled twice, for AVX2 and for the baseline, and the loader
// binds the one the processor runs: an 8-bit frame becomes four times as many
// bytes, so the draw is bound by how wide the stores are.

__attribute__((target_clones("avx2", "default"))) void GreyRow(const std::uint8_t* __restrict in,
                                                                std::uint32_t* __restrict out, int count)
{
    for (int x = 0; x < count; ++x)
        out[x] = 0xFF000000u | std::uint32_t(in[x]) * 0x010101u;
}

__attribute__((target_clones("avx2", "default"))) void TableRow(const std::uint8_t* __restrict in,
                                                                 const std::uint32_t* __restrict table,
                                                                 std::uint32_t* __restrict out, int count)
{
    for (int x = 0; x < count; ++x)
        out[x] = table[in[x]];
}

__attribute__((target_clones("avx2", "default"))) void BgrRow(const std::uint8_t* __restrict in,
                                                               std::uint32_t* __restrict out, int count)
{
    // Blue, green, red read as one little-endian word is the pixel's 0x..RRGGBB;
    // the last pixel is read byte by byte so nothing past the row is touched.
    int x = 0;
    for (; x + 1 < count; ++x) {
        std::uint32_t word;
        std::memcpy(&word, in + 3 * x, 4);
        out[x] = 0xFF000000u | word;
    }
    for (; x < count; ++x)
        out[x] = 0xFF000000u | (std::uint32_t(in[3 * x + 2]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8) | in[3 * x];
}

}  // namespace live_pixels
