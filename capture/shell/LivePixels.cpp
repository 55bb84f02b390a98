#include "capture/shell/LivePixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace live_pixels {

// Each function has a version for AVX2 and one for the baseline, and the one the
// processor runs is bound once: an 8-bit frame becomes four times as many
// bytes, so the draw is bound by how fast the stores go. The first pixels of a
// row are written one by one until the output reaches a 32-byte boundary: a
// picture's rows rarely start on one (the heap gives 16-byte alignment, and a
// centred picture starts anywhere), and a 32-byte store that straddles two cache
// lines costs two (a 24-bit frame drawn to a 16-byte boundary took 8% longer).

namespace {

// How far ahead of the pixel being written the output is asked for. The back
// buffer a frame is drawn into was last written a frame period earlier; by now
// its lines have left the caches, so every store first waits for its line to be
// read in. Asking for the line 4 KB ahead keeps dozens of those reads in flight
// instead of the few the hardware's own prefetch starts (which also stops at
// every 4 KB page boundary). A prefetch never faults, so asking past the end of
// the output is harmless; nothing is read or written there. Only the grey row
// asks: the colour rows do more work per byte written, and asking ahead in the
// 24-bit row left draws in the frame cycle as they were and made draws repeated
// back to back slower (about 220 against 150 us a frame).
constexpr std::uintptr_t kWriteAhead = 4096;

inline void PrefetchForWrite(const std::uint32_t* out)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(out) + kWriteAhead), 1, 3);
}

int PixelsToAlignment(const std::uint32_t* out, int count)
{
    const auto misalignment = reinterpret_cast<std::uintptr_t>(out) & 31u;
    const int head = misalignment == 0 ? 0 : int((32u - misalignment) / 4u);
    return std::clamp(head, 0, std::max(0, count));
}

void GreyPixels(const std::uint8_t* __restrict in, std::uint32_t* __restrict out, int count)
{
    for (int x = 0; x < count; ++x)
        out[x] = 0xFF000000u | std::uint32_t(in[x]) * 0x010101u;
}

// Sixteen pixels (one cache line of output) per step, each step asking for the
// line ahead.
void GreyRowPlain(const std::uint8_t* __restrict in, std::uint32_t* __restrict out, int count)
{
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        PrefetchForWrite(out + x);
        GreyPixels(in + x, out + x, 16);
    }
    GreyPixels(in + x, out + x, count - x);
}

#if defined(__x86_64__)
// Sixteen grey bytes at a time: the same sixteen in both halves of a register,
// each half spread by one byte shuffle into four pixels grey, grey, grey, 0
// (alpha added by an or). Shuffles instead of the compiler's widening multiply:
// a few per cent quicker, and not slowed by a source read bottom row first.
__attribute__((target("avx2"))) void GreyRowAvx2(const std::uint8_t* __restrict in, std::uint32_t* __restrict out,
                                                 int count)
{
    const int head = PixelsToAlignment(out, count);
    GreyPixels(in, out, head);
    in += head;
    out += head;
    count -= head;
    const __m256i first = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1,
                                           6, 6, 6, -1, 7, 7, 7, -1);
    const __m256i second = _mm256_setr_epi8(8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1, 12, 12, 12, -1,
                                            13, 13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        PrefetchForWrite(out + x);
        const __m256i grey = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(_mm256_shuffle_epi8(grey, first), alpha));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out + x + 8),
                           _mm256_or_si256(_mm256_shuffle_epi8(grey, second), alpha));
    }
    GreyPixels(in + x, out + x, count - x);
}
#endif

// The colour rows are written once, plainly, and compiled twice (for AVX2 and
// for the baseline) by inlining the one body into two callers.
__attribute__((always_inline)) inline void TableRowBody(const std::uint8_t* __restrict in,
                                                        const std::uint32_t* __restrict table,
                                                        std::uint32_t* __restrict out, int count)
{
    const int head = PixelsToAlignment(out, count);
    for (int x = 0; x < head; ++x)
        out[x] = table[in[x]];
    in += head;
    out += head;
    count -= head;
    for (int x = 0; x < count; ++x)
        out[x] = table[in[x]];
}

__attribute__((always_inline)) inline void BgrRowBody(const std::uint8_t* __restrict in,
                                                      std::uint32_t* __restrict out, int count)
{
    // Blue, green, red read as one little-endian word is the pixel's 0x..RRGGBB;
    // the last pixel is read byte by byte so nothing past the row is touched.
    auto one = [](const std::uint8_t* p) {
        return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    };
    const int head = PixelsToAlignment(out, count);
    for (int x = 0; x < head; ++x)
        out[x] = one(in + 3 * x);
    in += 3 * head;
    out += head;
    count -= head;
    int x = 0;
    for (; x + 1 < count; ++x) {
        std::uint32_t word;
        std::memcpy(&word, in + 3 * x, 4);
        out[x] = 0xFF000000u | word;
    }
    for (; x < count; ++x)
        out[x] = one(in + 3 * x);
}

void TableRowPlain(const std::uint8_t* in, const std::uint32_t* table, std::uint32_t* out, int count)
{
    TableRowBody(in, table, out, count);
}

void BgrRowPlain(const std::uint8_t* in, std::uint32_t* out, int count)
{
    BgrRowBody(in, out, count);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void TableRowAvx2(const std::uint8_t* in, const std::uint32_t* table,
                                                  std::uint32_t* out, int count)
{
    TableRowBody(in, table, out, count);
}

__attribute__((target("avx2"))) void BgrRowAvx2(const std::uint8_t* in, std::uint32_t* out, int count)
{
    BgrRowBody(in, out, count);
}
#endif

// The processor's features are asked once, at the first row drawn, by plain
// code: no resolver runs while the program is loaded (an IFUNC resolver runs
// before the sanitizers' runtimes are ready, and kills sanitized programs).
bool HasAvx2()
{
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace

void GreyRow(const std::uint8_t* in, std::uint32_t* out, int count)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return GreyRowAvx2(in, out, count);
#endif
    GreyRowPlain(in, out, count);
}

void TableRow(const std::uint8_t* in, const std::uint32_t* table, std::uint32_t* out, int count)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return TableRowAvx2(in, table, out, count);
#endif
    TableRowPlain(in, table, out, count);
}

void BgrRow(const std::uint8_t* in, std::uint32_t* out, int count)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return BgrRowAvx2(in, out, count);
#endif
    BgrRowPlain(in, out, count);
}

}  // namespace live_pixels
