#include "outside/decoders/InverseDct12.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// GCC 12's AVX-512 intrinsics leave their undefined operands uninitialised on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace codec {
namespace {

// IJG's accurate integer inverse DCT at 12 bits: 13 fraction bits for the
// constants, 1 extra bit kept between the passes, sums in 64 bits (IJG's
// INT32 is a long here), the first pass (over the columns) stored as ints.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 1;

inline int64_t Descale(int64_t x, int n)
{
    return (x + (int64_t(1) << (n - 1))) >> n;
}

// IJG's range limiting of an inverse DCT output: its low 14 bits taken as a
// signed number, moved by half the range and clamped to 0..4095. Looked up in
// a table as IJG does: computed, the eight samples of a row were gathered into
// vectors by the compiler straight after their scalar stores, which stalled.
constexpr int kRangeMask = (1 << 14) - 1;
constexpr std::array<uint16_t, kRangeMask + 1> kRangeLimit = [] {
    std::array<uint16_t, kRangeMask + 1> table{};
    for (int low = 0; low <= kRangeMask; ++low)
        table[size_t(low)] = uint16_t(std::clamp((low >= 8192 ? low - 16384 : low) + 2048, 0, 4095));
    return table;
}();

inline uint16_t RangeLimit(int64_t descaled)
{
    return kRangeLimit[size_t(descaled & kRangeMask)];
}

// One 8-point pass: the eight sums before descaling, from the inputs in[0..7]
// (each already dequantised or from the first pass). V is int64_t, or a vector
// of doubles holding integers that stay exact (K the constants' type; a fused
// multiply-add of exact integers is exact too).
template <typename V, typename K>
__attribute__((always_inline)) inline void Transform8(const V* in, V* out)
{
    // Even part.
    V z2 = in[2], z3 = in[6];
    V z1 = (z2 + z3) * K(4433);               // FIX(0.541196100)
    V tmp2 = z1 + z3 * K(-15137);             // FIX(1.847759065)
    V tmp3 = z1 + z2 * K(6270);               // FIX(0.765366865)
    V tmp0 = (in[0] + in[4]) * K(1 << kConstBits);
    V tmp1 = (in[0] - in[4]) * K(1 << kConstBits);
    const V tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // Odd part.
    tmp0 = in[7], tmp1 = in[5], tmp2 = in[3], tmp3 = in[1];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    V z4 = tmp1 + tmp3;
    const V z5 = (z3 + z4) * K(9633);         // FIX(1.175875602)
    tmp0 = tmp0 * K(2446);                    // FIX(0.298631336)
    tmp1 = tmp1 * K(16819);                   // FIX(2.053119869)
    tmp2 = tmp2 * K(25172);                   // FIX(3.072711026)
    tmp3 = tmp3 * K(12299);                   // FIX(1.501321110)
    z1 = z1 * K(-7373);                       // FIX(0.899976223)
    z2 = z2 * K(-20995);                      // FIX(2.562915447)
    z3 = z3 * K(-16069) + z5;                 // FIX(1.961570560)
    z4 = z4 * K(-3196) + z5;                  // FIX(0.390180644)
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;
    out[0] = tmp10 + tmp3, out[7] = tmp10 - tmp3;
    out[1] = tmp11 + tmp2, out[6] = tmp11 - tmp2;
    out[2] = tmp12 + tmp1, out[5] = tmp12 - tmp1;
    out[3] = tmp13 + tmp0, out[4] = tmp13 - tmp0;
}

// Every path's loops over the eight rows or columns of a block are unrolled
// (`#pragma GCC unroll 8`): left as loops (the compiler does not unroll them
// at -O2), the small arrays between the steps stayed in memory and the
// transforms took 15-30 % longer.

// The block's samples into out (8 rows of `stride` samples), as IJG computes them.
void InverseDctScalar(int16_t* block, const uint16_t* quant, uint16_t* out, size_t stride)
{
    int workspace[64];
    int64_t in[8], sums[8];
    for (int c = 0; c < 8; ++c) {
        const int16_t* column = block + c;
        if ((column[8] | column[16] | column[24] | column[32] | column[40] | column[48] | column[56]) == 0) {
            const int value = int((int64_t(block[c]) * quant[c]) * 2);
            for (int r = 0; r < 8; ++r)
                workspace[8 * r + c] = value;
            continue;
        }
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            in[r] = int64_t(block[8 * r + c]) * quant[8 * r + c];
        Transform8<int64_t, int64_t>(in, sums);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            workspace[8 * r + c] = int(Descale(sums[r], kConstBits - kPass1Bits));
    }
    for (int r = 0; r < 8; ++r, out += stride) {
        const int* row = workspace + 8 * r;
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            std::fill(out, out + 8, RangeLimit(Descale(row[0], kPass1Bits + 3)));
            continue;
        }
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c)
            in[c] = row[c];
        Transform8<int64_t, int64_t>(in, sums);
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c)
            out[c] = RangeLimit(Descale(sums[c], kConstBits + kPass1Bits + 3));
    }
    std::memset(block, 0, 64 * sizeof *block);
}

// ---- the vector paths ----
//
// Both run IJG's transform on doubles, a block row or column per vector (AVX2:
// two vectors of four). With every dequantised coefficient below 2^24 in
// magnitude, every sum of both passes stays below 2^49 and the first pass's
// results below 2^30, so the doubles hold IJG's integers exactly, and its
// descaling floor((x + 2^(n-1)) / 2^n), a power-of-two scaling, comes out
// exact too. (32768 × 511 < 2^24.)
static_assert(32768 * (kVectorQuantLimit - 1) < (1 << 24));

__attribute__((target("avx512f,avx512dq"))) inline void Transpose8(__m512d* v)
{
    const __m512d t0 = _mm512_unpacklo_pd(v[0], v[1]), t1 = _mm512_unpackhi_pd(v[0], v[1]);
    const __m512d t2 = _mm512_unpacklo_pd(v[2], v[3]), t3 = _mm512_unpackhi_pd(v[2], v[3]);
    const __m512d t4 = _mm512_unpacklo_pd(v[4], v[5]), t5 = _mm512_unpackhi_pd(v[4], v[5]);
    const __m512d t6 = _mm512_unpacklo_pd(v[6], v[7]), t7 = _mm512_unpackhi_pd(v[6], v[7]);
    const __m512d u0 = _mm512_shuffle_f64x2(t0, t2, 0x88), u1 = _mm512_shuffle_f64x2(t0, t2, 0xDD);
    const __m512d u2 = _mm512_shuffle_f64x2(t1, t3, 0x88), u3 = _mm512_shuffle_f64x2(t1, t3, 0xDD);
    const __m512d u4 = _mm512_shuffle_f64x2(t4, t6, 0x88), u5 = _mm512_shuffle_f64x2(t4, t6, 0xDD);
    const __m512d u6 = _mm512_shuffle_f64x2(t5, t7, 0x88), u7 = _mm512_shuffle_f64x2(t5, t7, 0xDD);
    v[0] = _mm512_shuffle_f64x2(u0, u4, 0x88), v[4] = _mm512_shuffle_f64x2(u0, u4, 0xDD);
    v[2] = _mm512_shuffle_f64x2(u1, u5, 0x88), v[6] = _mm512_shuffle_f64x2(u1, u5, 0xDD);
    v[1] = _mm512_shuffle_f64x2(u2, u6, 0x88), v[5] = _mm512_shuffle_f64x2(u2, u6, 0xDD);
    v[3] = _mm512_shuffle_f64x2(u3, u7, 0x88), v[7] = _mm512_shuffle_f64x2(u3, u7, 0xDD);
}

// floor((x + 2^(n-1)) / 2^n), exact for the integers held.
__attribute__((target("avx512f,avx512dq"))) inline __m512d DescaleVector(__m512d x, int n)
{
    const __m512d half = _mm512_set1_pd(double(int64_t(1) << (n - 1)));
    const __m512d scale = _mm512_set1_pd(1.0 / double(int64_t(1) << n));
    return _mm512_roundscale_pd(_mm512_mul_pd(_mm512_add_pd(x, half), scale), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

__attribute__((target("avx512f,avx512dq"))) void InverseDctAvx512(int16_t* block, const uint16_t* quant,
                                                                  uint16_t* out, size_t stride)
{
    __m512d v[8], sums[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i coefficients = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
        const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r)));
        v[r] = _mm512_cvtepi32_pd(_mm256_mullo_epi32(coefficients, q));
    }
    _mm512_storeu_si512(block, _mm512_setzero_si512());
    _mm512_storeu_si512(block + 32, _mm512_setzero_si512());
    Transform8<__m512d, double>(v, sums);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        v[r] = DescaleVector(sums[r], kConstBits - kPass1Bits);
    Transpose8(v);
    Transform8<__m512d, double>(v, sums);
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c)
        v[c] = DescaleVector(sums[c], kConstBits + kPass1Bits + 3);
    Transpose8(v);
    const __m512i centre = _mm512_set1_epi64(2048), top = _mm512_set1_epi64(4095), zero = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r, out += stride) {
        // IJG's range limiting: the low 14 bits as a signed number, moved and clamped.
        __m512i s = _mm512_srai_epi64(_mm512_slli_epi64(_mm512_cvttpd_epi64(v[r]), 50), 50);
        s = _mm512_min_epi64(_mm512_max_epi64(_mm512_add_epi64(s, centre), zero), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi64_epi16(s));
    }
}

// AVX2 has no conversion of doubles to 64-bit integers and no rounding with a
// scale, so its descaling adds 1.5 × 2^52 instead: the sum (an integer below
// 2^51 in magnitude) then lands in the low bits of the double, rounded to the
// nearest integer, and its low 32 bits are the integer's. Nearest of
// (x + 1/2) / 2^n is floor((x + 2^(n-1)) / 2^n) for an integer x, never a tie;
// the 1/2 is added ahead, to the DC input of each pass, which every output of
// the pass takes with weight 2^13.
#define CODEC_AVX2 __attribute__((target("avx2,fma")))

constexpr double kRoundingMagic = 6755399441055744.0;  // 1.5 × 2^52
constexpr double kHalfOnDc = 1.0 / double(2 << kConstBits);  // 1/2 ÷ 2^13

// The 4 × 4 transpose of a, b, c, d.
CODEC_AVX2 inline void Transpose4(__m256d& a, __m256d& b, __m256d& c, __m256d& d)
{
    const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The 8 × 8 transpose of rows (left[i], right[i]): left holds columns 0..3,
// right columns 4..7.
CODEC_AVX2 inline void Transpose8(__m256d* left, __m256d* right)
{
    Transpose4(left[0], left[1], left[2], left[3]);
    Transpose4(right[0], right[1], right[2], right[3]);
    Transpose4(left[4], left[5], left[6], left[7]);
    Transpose4(right[4], right[5], right[6], right[7]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        std::swap(right[i], left[4 + i]);
}

// The low 32 bits of each lane of a row's two halves (descaled sums, the
// integers in the low bits of magic-added doubles): columns 0 1 4 5 | 2 3 6 7.
CODEC_AVX2 inline __m256i LowWords(__m256d left, __m256d right)
{
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castpd_ps(left), _mm256_castpd_ps(right), _MM_SHUFFLE(2, 0, 2, 0)));
}

// IJG's range limiting: the low 14 bits as a signed number, moved and clamped.
CODEC_AVX2 inline __m256i RangeLimit(__m256i s)
{
    s = _mm256_srai_epi32(_mm256_slli_epi32(s, 18), 18);
    s = _mm256_add_epi32(s, _mm256_set1_epi32(2048));
    return _mm256_min_epi32(_mm256_max_epi32(s, _mm256_setzero_si256()), _mm256_set1_epi32(4095));
}

// Two rows of descaled sums, each as its left and right halves, range limited and stored.
CODEC_AVX2 inline void StoreTwoRows(__m256d left0, __m256d right0, __m256d left1, __m256d right1, uint16_t* out,
                                    size_t stride)
{
    const __m256i packed =
        _mm256_packus_epi32(RangeLimit(LowWords(left0, right0)), RangeLimit(LowWords(left1, right1)));
    // Pairs of samples: row 0's 01 45, row 1's 01 45 | row 0's 23 67, row 1's 23 67.
    const __m256i rows = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stride), _mm256_extracti128_si256(rows, 1));
}

CODEC_AVX2 void InverseDctAvx2(int16_t* block, const uint16_t* quant, uint16_t* out, size_t stride)
{
    __m256d left[8], right[8], sumsLeft[8], sumsRight[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i coefficients = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
        const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r)));
        const __m256i dequantised = _mm256_mullo_epi32(coefficients, q);
        left[r] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(dequantised));
        right[r] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(dequantised, 1));
    }
#pragma GCC unroll 4
    for (int i = 0; i < 64; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), _mm256_setzero_si256());
    const __m256d halfOnDc = _mm256_set1_pd(kHalfOnDc), magic = _mm256_set1_pd(kRoundingMagic);
    // Columns: lanes are columns, the vectors rows.
    left[0] += halfOnDc;
    right[0] += halfOnDc;
    Transform8<__m256d, double>(left, sumsLeft);
    Transform8<__m256d, double>(right, sumsRight);
    const __m256d pass1Scale = _mm256_set1_pd(1.0 / double(1 << (kConstBits - kPass1Bits)));
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        left[r] = _mm256_fmadd_pd(sumsLeft[r], pass1Scale, magic) - magic;
        right[r] = _mm256_fmadd_pd(sumsRight[r], pass1Scale, magic) - magic;
    }
    // Rows: after the transpose lanes are rows, the vectors columns.
    Transpose8(left, right);
    left[0] += halfOnDc;
    right[0] += halfOnDc;
    Transform8<__m256d, double>(left, sumsLeft);
    Transform8<__m256d, double>(right, sumsRight);
    const __m256d pass2Scale = _mm256_set1_pd(1.0 / double(1 << (kConstBits + kPass1Bits + 3)));
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) {
        sumsLeft[c] = _mm256_fmadd_pd(sumsLeft[c], pass2Scale, magic);
        sumsRight[c] = _mm256_fmadd_pd(sumsRight[c], pass2Scale, magic);
    }
    Transpose8(sumsLeft, sumsRight);
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2, out += 2 * stride)
        StoreTwoRows(sumsLeft[r], sumsRight[r], sumsLeft[r + 1], sumsRight[r + 1], out, stride);
}

}  // namespace

const char* TransformPathName(TransformPath path)
{
    switch (path) {
    case TransformPath::Avx512: return "avx512";
    case TransformPath::Avx2: return "avx2";
    case TransformPath::Scalar: break;
    }
    return "scalar";
}

bool ProcessorRuns(TransformPath path)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    switch (path) {
    case TransformPath::Avx512: return avx512;
    case TransformPath::Avx2: return avx2;
    case TransformPath::Scalar: break;
    }
    return true;
}

TransformPath WidestTransformPath()
{
    TransformPath limit = TransformPath::Avx512;
    if (const char* named = std::getenv("LOSSY_JPEG_TRANSFORM")) {
        for (TransformPath path : {TransformPath::Scalar, TransformPath::Avx2})
            if (std::strcmp(named, TransformPathName(path)) == 0)
                limit = path;
    }
    for (TransformPath path : {TransformPath::Avx512, TransformPath::Avx2})
        if (path <= limit && ProcessorRuns(path))
            return path;
    return TransformPath::Scalar;
}

TransformPath ChooseTransformPath(TransformPath widest, const std::array<uint16_t, 64>& quant)
{
    if (*std::max_element(quant.begin(), quant.end()) >= kVectorQuantLimit)
        return TransformPath::Scalar;
    for (TransformPath path : {TransformPath::Avx512, TransformPath::Avx2})
        if (path <= widest && ProcessorRuns(path))
            return path;
    return TransformPath::Scalar;
}

BlockTransform TransformOf(TransformPath path)
{
    switch (path) {
    case TransformPath::Avx512: return ProcessorRuns(path) ? &InverseDctAvx512 : &InverseDctScalar;
    case TransformPath::Avx2: return ProcessorRuns(path) ? &InverseDctAvx2 : &InverseDctScalar;
    case TransformPath::Scalar: break;
    }
    return &InverseDctScalar;
}

void FlatBlock(int16_t dc, uint16_t quant, uint16_t* out, size_t stride)
{
    const int first = int((int64_t(dc) * quant) * 2);
    const uint16_t value = RangeLimit(Descale(first, kPass1Bits + 3));
    for (int r = 0; r < 8; ++r, out += stride)
        std::fill(out, out + 8, value);
}

}  // namespace codec
