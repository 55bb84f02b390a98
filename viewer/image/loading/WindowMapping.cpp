#include "viewer/image/loading/WindowMapping.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace window_mapping {
namespace {

// The ramp as the kernels compute it. With d = hi - lo + 1 samples in the
// ramp and a = min(max(i - lo, 0), d):
//   a × 255 / d + (floor(d / 2) + 0.5) / d = (255a + floor(d / 2) + 0.5) / d,
// whose truncation is MulDiv(a, 255, d), and which lies at least 0.5 / d away
// from every integer. Any arithmetic that errs by less than that truncates to
// the table's byte: double precision always does; single precision errs by
// under 255 × 2^-24 + 2 × 2^-17 (the slope's rounding over a ≤ d, then the
// product's and the sum's), below 0.5 / d while d ≤ 8192. a = d gives 255,
// the value above the window. Then MONOCHROME1 flips the byte and samples from
// 2^bitsStored on give 0.
struct Coefficients {
    uint16_t lo = 0, clampTo = 0;
    int shift = 16;
    uint8_t flip = 0;
    double slope = 0, offset = 0;
    int64_t span = 0;
};

Coefficients CoefficientsOf(const WindowRamp& ramp)
{
    // The table's own clamps (they leave a built table's window as it is).
    const int bits = std::clamp(ramp.bitsStored, 1, 16);
    const int64_t n = int64_t(1) << bits;
    int64_t lo = std::max<int64_t>(ramp.lo, 0);
    const int64_t hi = std::min<int64_t>(ramp.hi, n - 1);
    if (hi < lo)
        lo = hi;
    Coefficients c;
    c.shift = bits;
    c.flip = ramp.invert ? 0xFF : 0;
    if (hi < 0) {
        // Every sample lies above the window: a constant 255.
        c.offset = 255.5;
        return c;
    }
    const int64_t d = hi - lo + 1;
    c.lo = uint16_t(lo);
    c.clampTo = uint16_t(std::min<int64_t>(d, 65535));  // d = 65536 only when lo = 0: no sample exceeds it
    c.slope = 255.0 / double(d);
    c.offset = (double(d / 2) + 0.5) / double(d);
    c.span = d;
    return c;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

struct Sse2Constants {
    __m128i lo, clampTo, shift, flip, zero;
    __m128 slope, offset;
    __m128d slopeWide, offsetWide;
};

Sse2Constants Sse2ConstantsOf(const Coefficients& c)
{
    return {_mm_set1_epi16(int16_t(c.lo)), _mm_set1_epi16(int16_t(c.clampTo)), _mm_cvtsi32_si128(c.shift),
            _mm_set1_epi8(char(c.flip)),   _mm_setzero_si128(),
            _mm_set1_ps(float(c.slope)),   _mm_set1_ps(float(c.offset)),
            _mm_set1_pd(c.slope),          _mm_set1_pd(c.offset)};
}

// Eight samples: their ramp positions a (16-bit) and the mask of samples
// inside the stored range.
inline __m128i Sse2Positions(__m128i v, const Sse2Constants& k, __m128i& keep)
{
    keep = _mm_cmpeq_epi16(_mm_srl_epi16(v, k.shift), k.zero);
    const __m128i a = _mm_subs_epu16(v, k.lo);
    return _mm_sub_epi16(a, _mm_subs_epu16(a, k.clampTo));  // min(a, clampTo) without SSE4.1
}

inline __m128i Sse2Single8(__m128i a, const Sse2Constants& k, __m128 slope, __m128 offset)
{
    const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(a, k.zero));
    const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, k.zero));
    const __m128i ql = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(low, slope), offset));
    const __m128i qh = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(high, slope), offset));
    return _mm_packs_epi32(ql, qh);
}

inline __m128i Sse2Double4(__m128i a32, __m128d slope, __m128d offset)
{
    const __m128d low = _mm_cvtepi32_pd(a32);
    const __m128d high = _mm_cvtepi32_pd(_mm_unpackhi_epi64(a32, a32));
    const __m128i ql = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, slope), offset));
    const __m128i qh = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, slope), offset));
    return _mm_unpacklo_epi64(ql, qh);
}

inline __m128i Sse2Double8(__m128i a, const Sse2Constants& k, __m128d slope, __m128d offset)
{
    return _mm_packs_epi32(Sse2Double4(_mm_unpacklo_epi16(a, k.zero), slope, offset),
                           Sse2Double4(_mm_unpackhi_epi16(a, k.zero), slope, offset));
}

template <bool Double>
inline void Sse2Block16(const uint16_t* in, uint8_t* out, const Sse2Constants k)
{
    __m128i keep0, keep1;
    const __m128i a0 = Sse2Positions(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k, keep0);
    const __m128i a1 = Sse2Positions(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), k, keep1);
    __m128i w0, w1;
    if constexpr (Double) {
        w0 = Sse2Double8(a0, k, k.slopeWide, k.offsetWide);
        w1 = Sse2Double8(a1, k, k.slopeWide, k.offsetWide);
    } else {
        w0 = Sse2Single8(a0, k, k.slope, k.offset);
        w1 = Sse2Single8(a1, k, k.slope, k.offset);
    }
    const __m128i bytes = _mm_xor_si128(_mm_packus_epi16(w0, w1), k.flip);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(bytes, _mm_packs_epi16(keep0, keep1)));
}

template <bool Double>
void Sse2Map(const Coefficients& c, const uint16_t* in, uint8_t* out, size_t count)
{
    const Sse2Constants k = Sse2ConstantsOf(c);
    size_t x = 0;
    for (; x + 16 <= count; x += 16)
        Sse2Block16<Double>(in + x, out + x, k);
    if (x < count) {
        uint16_t tailIn[16] = {};
        uint8_t tailOut[16];
        std::memcpy(tailIn, in + x, (count - x) * sizeof(uint16_t));
        Sse2Block16<Double>(tailIn, tailOut, k);
        std::memcpy(out + x, tailOut, count - x);
    }
}

// Thirty-two samples, 16 to a register; the lane-wise unpacks and packs keep
// each 128-bit half in order, one cross-lane permute puts the halves right.
struct Avx2Constants {
    __m256i zero, lo, clampTo, flip;
    __m128i shift;
    __m256 slope, offset;
};

__attribute__((target("avx2,fma"))) inline __m256i Avx2Words16(__m256i v, const Avx2Constants& k)
{
    const __m256i a = _mm256_min_epu16(_mm256_subs_epu16(v, k.lo), k.clampTo);
    const __m256 low = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(a, k.zero));
    const __m256 high = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(a, k.zero));
    return _mm256_packus_epi32(_mm256_cvttps_epi32(_mm256_fmadd_ps(low, k.slope, k.offset)),
                               _mm256_cvttps_epi32(_mm256_fmadd_ps(high, k.slope, k.offset)));
}

__attribute__((target("avx2,fma"))) inline void Avx2Block32(const uint16_t* in, uint8_t* out, const Avx2Constants k)
{
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
    const __m256i keep = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_srl_epi16(v0, k.shift), k.zero),
                                            _mm256_cmpeq_epi16(_mm256_srl_epi16(v1, k.shift), k.zero));
    const __m256i bytes = _mm256_xor_si256(_mm256_packus_epi16(Avx2Words16(v0, k), Avx2Words16(v1, k)), k.flip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(_mm256_and_si256(bytes, keep), _MM_SHUFFLE(3, 1, 2, 0)));
}

__attribute__((target("avx2,fma"))) void Avx2Map(const Coefficients& c, const uint16_t* in, uint8_t* out,
                                                 size_t count)
{
    const Avx2Constants k{_mm256_setzero_si256(),
                          _mm256_set1_epi16(int16_t(c.lo)),
                          _mm256_set1_epi16(int16_t(c.clampTo)),
                          _mm256_set1_epi8(char(c.flip)),
                          _mm_cvtsi32_si128(c.shift),
                          _mm256_set1_ps(float(c.slope)),
                          _mm256_set1_ps(float(c.offset))};
    size_t x = 0;
    for (; x + 32 <= count; x += 32)
        Avx2Block32(in + x, out + x, k);
    if (x < count) {
        uint16_t tailIn[32] = {};
        uint8_t tailOut[32];
        std::memcpy(tailIn, in + x, (count - x) * sizeof(uint16_t));
        Avx2Block32(tailIn, tailOut, k);
        std::memcpy(out + x, tailOut, count - x);
    }
}

// Sixty-four samples, 32 to a register; the words go to bytes in order, the
// samples beyond the stored range zeroed by the same instruction.
struct Avx512Constants {
    __m512i zero, lo, clampTo, flip, beyondStored;
    __m512 slope, offset;
};

__attribute__((target("avx512f,avx512bw"))) inline __m256i Avx512Bytes32(__m512i v, const Avx512Constants& k)
{
    const __mmask32 keep = _mm512_testn_epi16_mask(v, k.beyondStored);
    const __m512i a = _mm512_min_epu16(_mm512_subs_epu16(v, k.lo), k.clampTo);
    // The zero-masked conversions (all lanes kept) spare GCC 12 a false
    // "may be used uninitialized" in its plain ones.
    const __mmask16 all = 0xFFFF;
    const __m512 low = _mm512_maskz_cvtepi32_ps(all, _mm512_unpacklo_epi16(a, k.zero));
    const __m512 high = _mm512_maskz_cvtepi32_ps(all, _mm512_unpackhi_epi16(a, k.zero));
    const __m512i words =
        _mm512_packus_epi32(_mm512_maskz_cvttps_epi32(all, _mm512_fmadd_ps(low, k.slope, k.offset)),
                            _mm512_maskz_cvttps_epi32(all, _mm512_fmadd_ps(high, k.slope, k.offset)));
    return _mm512_maskz_cvtepi16_epi8(keep, _mm512_xor_si512(words, k.flip));
}

__attribute__((target("avx512f,avx512bw"))) void Avx512Map(const Coefficients& c, const uint16_t* in, uint8_t* out,
                                                           size_t count)
{
    const Avx512Constants k{_mm512_setzero_si512(),
                            _mm512_set1_epi16(int16_t(c.lo)),
                            _mm512_set1_epi16(int16_t(c.clampTo)),
                            _mm512_set1_epi16(int16_t(c.flip)),
                            _mm512_set1_epi16(int16_t(uint16_t(0xFFFF0000u >> (16 - c.shift)))),
                            _mm512_set1_ps(float(c.slope)),
                            _mm512_set1_ps(float(c.offset))};
    size_t x = 0;
    for (; x + 64 <= count; x += 64) {
        const __m256i b0 = Avx512Bytes32(_mm512_loadu_si512(in + x), k);
        const __m256i b1 = Avx512Bytes32(_mm512_loadu_si512(in + x + 32), k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), b0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32), b1);
    }
    for (; x < count; x += 32) {
        const size_t left = std::min<size_t>(count - x, 32);
        uint16_t tailIn[32] = {};
        uint8_t tailOut[32];
        std::memcpy(tailIn, in + x, left * sizeof(uint16_t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tailOut), Avx512Bytes32(_mm512_loadu_si512(tailIn), k));
        std::memcpy(out + x, tailOut, left);
    }
}

}  // namespace

bool KernelFits(Kernel kernel, const WindowRamp& ramp)
{
    const bool singleFits = CoefficientsOf(ramp).span <= kSinglePrecisionSpan;
    switch (kernel) {
    case Kernel::Sse2Double: return true;
    case Kernel::Sse2Single: return singleFits;
    case Kernel::Avx2Single: return singleFits && HasAvx2();
    case Kernel::Avx512Single: return singleFits && HasAvx512();
    }
    return false;
}

Kernel BestKernel(const WindowRamp& ramp)
{
    if (KernelFits(Kernel::Avx512Single, ramp))
        return Kernel::Avx512Single;
    if (KernelFits(Kernel::Avx2Single, ramp))
        return Kernel::Avx2Single;
    return KernelFits(Kernel::Sse2Single, ramp) ? Kernel::Sse2Single : Kernel::Sse2Double;
}

void MapSamples(Kernel kernel, const WindowRamp& ramp, const uint16_t* in, uint8_t* out, size_t count)
{
    if (!KernelFits(kernel, ramp))
        kernel = Kernel::Sse2Double;  // exact for every ramp
    const Coefficients c = CoefficientsOf(ramp);
    switch (kernel) {
    case Kernel::Avx512Single: Avx512Map(c, in, out, count); break;
    case Kernel::Avx2Single: Avx2Map(c, in, out, count); break;
    case Kernel::Sse2Single: Sse2Map<false>(c, in, out, count); break;
    case Kernel::Sse2Double: Sse2Map<true>(c, in, out, count); break;
    }
}

}  // namespace window_mapping
