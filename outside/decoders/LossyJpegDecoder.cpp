#include "outside/decoders/LossyJpegDecoder.h"

#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/RowDelivery.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// GCC 12's AVX-512 intrinsics leave their undefined operands uninitialised on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace codec {
namespace {

constexpr int kPrecision = 12;

// Zigzag position to position in the 8x8 block, row by row; the sixteen
// extra entries catch a run that goes past the block's end, as IJG does
// (its coefficient then lands on the last position).
constexpr std::array<uint8_t, 80> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Codes up to this many bits are found with one table look-up.
constexpr int kLookBits = 12;
// Quick entries: bits 0..4 the bits taken, bit 5 set when the entry holds the
// coefficient value too (bits 16..31), bits 8..11 the size of the value and
// bits 12..15 the run of zeros before it (the symbol, for a code whose value
// bits do not fit). 0 for codes longer than kLookBits.
constexpr int32_t kComplete = 1 << 5;

struct HuffmanTable {
    bool defined = false;
    std::array<int32_t, 1 << kLookBits> quick{};
    CanonicalCodes codes;
};

// Builds the table of a DHT entry: counts of codes per length 1..16, then the
// symbols (for a DC table the sizes 0..15, for an AC table run and size).
// False for a table that IJG refuses: codes overflowing their space, a DC
// size past 15.
bool BuildTable(const uint8_t* counts, const uint8_t* symbols, int total, bool dc, HuffmanTable& table)
{
    table = HuffmanTable{};
    table.defined = table.codes.Build(counts, symbols, total, [&](int code, int length, uint8_t symbol) {
        if (dc && symbol > 15)
            return false;
        if (length > kLookBits)
            return true;
        const int size = symbol & 15;
        const int spare = kLookBits - length;
        for (int fill = 0; fill < (1 << spare); ++fill) {
            int32_t entry = int32_t(symbol) << 8 | length;
            if (size == 0) {
                entry |= kComplete;
            } else if (size <= spare) {
                const int value = ExtendValue((fill >> (spare - size)) & ((1 << size) - 1), size);
                entry = int32_t(uint32_t(value) << 16) | int32_t(symbol) << 8 | kComplete | (length + size);
            }
            table.quick[size_t((code << spare) | fill)] = entry;
        }
        return true;
    });
    return table.defined;
}

// The next symbol, its code taken, value bits not, from the table's quick
// entry or its long codes; false for a code the table does not hold.
inline bool DecodeSymbol(BitReader& reader, const HuffmanTable& table, int32_t entry, int& symbol)
{
    if (entry == 0)
        return table.codes.DecodeLong(reader, kLookBits + 1, symbol);
    reader.Skip(entry & 31);
    symbol = (entry >> 8) & 0xFF;
    return true;
}

// The value of `size` extra bits.
inline int ReadValue(BitReader& reader, int size)
{
    if (size == 0)
        return 0;
    const int bits = int(reader.Peek(size));
    reader.Skip(size);
    return ExtendValue(bits, size);
}

// Decodes one block's coefficients into block (natural order, zero on entry)
// as IJG does: the DC difference added to the running predictor (an int, kept
// whole; the block takes its low 16 bits), AC runs past the end landing on the
// last position. last receives the zigzag index of the last coefficient
// written (0: DC only). False for a code the tables do not hold.
__attribute__((always_inline)) inline bool DecodeBlock(BitReader& reader, const HuffmanTable& dc,
                                                       const HuffmanTable& ac, uint32_t& predictor,
                                                       int16_t* block, int& last)
{
    reader.Fill();
    int32_t entry = dc.quick[reader.Peek(kLookBits)];
    int difference;
    if (entry & kComplete) {
        reader.Skip(entry & 31);
        difference = entry >> 16;
    } else {
        int size;
        if (!DecodeSymbol(reader, dc, entry, size))
            return false;
        difference = ReadValue(reader, size);
    }
    predictor += uint32_t(difference);
    block[0] = int16_t(predictor);
    last = 0;
    for (int k = 1; k < 64;) {
        reader.Fill();
        entry = ac.quick[reader.Peek(kLookBits)];
        int symbol, value;
        if (entry & kComplete) {
            reader.Skip(entry & 31);
            symbol = (entry >> 8) & 0xFF;
            value = entry >> 16;
        } else {
            if (!DecodeSymbol(reader, ac, entry, symbol))
                return false;
            value = ReadValue(reader, symbol & 15);
        }
        const int run = symbol >> 4;
        if (symbol & 15) {
            k += run;
            block[kNaturalOrder[size_t(k)]] = int16_t(value);
            last = k;
            ++k;
        } else {
            if (run != 15)
                break;
            k += 16;
        }
    }
    return true;
}

// IJG's accurate integer inverse DCT at 12 bits: 13 fraction bits for the
// constants, 1 extra bit kept between the passes, sums in 64 bits (IJG's
// INT32 is a long here), the first pass stored as ints.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 1;

inline int64_t Descale(int64_t x, int n)
{
    return (x + (int64_t(1) << (n - 1))) >> n;
}

// IJG's range limiting of an inverse DCT output: its low 14 bits taken as a
// signed number, moved by half the range and clamped to 0..4095.
inline uint16_t RangeLimit(int64_t descaled)
{
    const int wrapped = int(uint32_t(descaled) << 18) >> 18;
    return uint16_t(std::clamp(wrapped + 2048, 0, 4095));
}

// One 8-point pass: the eight sums before descaling, from the inputs in[0..7]
// (each already dequantised or from the first pass). V is int64_t, or a vector
// of doubles holding integers that stay exact (K the constants' type).
template <typename V, typename K>
inline void Transform8(const V* in, V* out)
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

// The block's samples into out (8 rows of `stride` samples), as IJG computes them.
void InverseDct(const int16_t* block, const uint16_t* quant, uint16_t* out, size_t stride)
{
    int workspace[64];
    int64_t in[8], sums[8];
    for (int c = 0; c < 8; ++c) {
        bool acZero = true;
        for (int r = 1; r < 8; ++r)
            acZero &= block[8 * r + c] == 0;
        if (acZero) {
            const int value = int((int64_t(block[c]) * quant[c]) * 2);
            for (int r = 0; r < 8; ++r)
                workspace[8 * r + c] = value;
            continue;
        }
        for (int r = 0; r < 8; ++r)
            in[r] = int64_t(block[8 * r + c]) * quant[8 * r + c];
        Transform8<int64_t, int64_t>(in, sums);
        for (int r = 0; r < 8; ++r)
            workspace[8 * r + c] = int(Descale(sums[r], kConstBits - kPass1Bits));
    }
    for (int r = 0; r < 8; ++r, out += stride) {
        const int* row = workspace + 8 * r;
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            std::fill(out, out + 8, RangeLimit(Descale(row[0], kPass1Bits + 3)));
            continue;
        }
        for (int c = 0; c < 8; ++c)
            in[c] = row[c];
        Transform8<int64_t, int64_t>(in, sums);
        for (int c = 0; c < 8; ++c)
            out[c] = RangeLimit(Descale(sums[c], kConstBits + kPass1Bits + 3));
    }
}

// The same inverse DCT on AVX-512, a block row or column per vector, in
// doubles: with every dequantised coefficient below 2^24 in magnitude, every
// sum of both passes stays below 2^49 and the first pass's results below 2^30,
// so the doubles hold IJG's integers exactly (floor of a power-of-two scaling
// is its arithmetic shift) and give the same samples.
constexpr uint16_t kVectorQuantLimit = 512;  // 32768 × 511 < 2^24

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

__attribute__((target("avx512f,avx512dq"))) void InverseDctAvx512(const int16_t* block, const uint16_t* quant,
                                                                  uint16_t* out, size_t stride)
{
    __m512d v[8], sums[8];
    for (int r = 0; r < 8; ++r) {
        const __m256i coefficients = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
        const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r)));
        v[r] = _mm512_cvtepi32_pd(_mm256_mullo_epi32(coefficients, q));
    }
    Transform8<__m512d, double>(v, sums);
    for (int r = 0; r < 8; ++r)
        v[r] = DescaleVector(sums[r], kConstBits - kPass1Bits);
    Transpose8(v);
    Transform8<__m512d, double>(v, sums);
    for (int c = 0; c < 8; ++c)
        v[c] = DescaleVector(sums[c], kConstBits + kPass1Bits + 3);
    Transpose8(v);
    const __m512i centre = _mm512_set1_epi64(2048), top = _mm512_set1_epi64(4095), zero = _mm512_setzero_si512();
    for (int r = 0; r < 8; ++r, out += stride) {
        // IJG's range limiting: the low 14 bits as a signed number, moved and clamped.
        __m512i s = _mm512_srai_epi64(_mm512_slli_epi64(_mm512_cvttpd_epi64(v[r]), 50), 50);
        s = _mm512_min_epi64(_mm512_max_epi64(_mm512_add_epi64(s, centre), zero), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi64_epi16(s));
    }
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return has;
}

// A block of DC only: every sample the same, as IJG's shortcuts give it.
void FlatBlock(int16_t dc, uint16_t quant, uint16_t* out, size_t stride)
{
    const int first = int((int64_t(dc) * quant) * 2);
    const uint16_t value = RangeLimit(Descale(first, kPass1Bits + 3));
    for (int r = 0; r < 8; ++r, out += stride)
        std::fill(out, out + 8, value);
}

struct LossyFrame {
    int columns = 0, rows = 0;
    int restartInterval = 0;  // in blocks
    std::array<uint16_t, 64> quant{};  // natural order
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
    std::array<HuffmanTable, 4> dcTables{}, acTables{};
    size_t dataStart = 0;  // first byte of the entropy-coded data
};

// Reads the markers up to the scan; false for anything this decoder does not
// take on.
bool ReadHeader(const std::vector<uint8_t>& bytes, LossyFrame& frame)
{
    std::array<std::array<uint16_t, 64>, 4> quantTables{};
    std::array<bool, 4> quantDefined{};
    int componentId = -1, quantIndex = 0;
    return WalkHeaderSegments(bytes, [&](int marker, const uint8_t* s, size_t n, size_t end) {
        if (marker == 0xC0 || marker == 0xC1) {
            if (componentId >= 0 || n != 9 || s[0] != kPrecision || s[5] != 1 || s[7] != 0x11 || s[8] > 3)
                return SegmentStep::Refuse;  // a second frame, another precision, colour, subsampling
            frame.rows = ReadWord(s + 1);
            frame.columns = ReadWord(s + 3);
            componentId = s[6];
            quantIndex = s[8];
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
            return SegmentStep::Refuse;  // another process, or arithmetic coding
        } else if (marker == 0xDB) {
            size_t at = 0;
            while (at < n) {
                const int wide = s[at] >> 4, id = s[at] & 0x0F;
                const size_t entry = wide ? 128 : 64;
                if (wide > 1 || id > 3 || at + 1 + entry > n)
                    return SegmentStep::Refuse;
                for (size_t i = 0; i < 64; ++i)
                    quantTables[size_t(id)][kNaturalOrder[i]] =
                        uint16_t(wide ? ReadWord(s + at + 1 + 2 * i) : s[at + 1 + i]);
                quantDefined[size_t(id)] = true;
                at += 1 + entry;
            }
        } else if (marker == 0xC4) {
            // A table IJG refuses is refused when a scan uses it.
            const bool read = ForEachHuffmanTable(s, n, [&](int kind, int id, const uint8_t* counts,
                                                            const uint8_t* symbols, int total) {
                if (kind > 1)
                    return false;
                auto& table = kind == 0 ? frame.dcTables[size_t(id)] : frame.acTables[size_t(id)];
                BuildTable(counts, symbols, total, kind == 0, table);
                return true;
            });
            if (!read)
                return SegmentStep::Refuse;
        } else if (marker == 0xDD) {
            if (n < 2)
                return SegmentStep::Refuse;
            frame.restartInterval = ReadWord(s);
        } else if (marker == 0xDA) {
            if (componentId < 0 || n != 6 || s[0] != 1 || s[1] != componentId)
                return SegmentStep::Refuse;
            const int dcId = s[2] >> 4, acId = s[2] & 0x0F;
            if (dcId > 3 || acId > 3 || !frame.dcTables[size_t(dcId)].defined ||
                !frame.acTables[size_t(acId)].defined || !quantDefined[size_t(quantIndex)])
                return SegmentStep::Refuse;
            if (s[3] != 0 || s[4] != 63 || s[5] != 0)
                return SegmentStep::Refuse;  // not a sequential scan
            frame.dc = &frame.dcTables[size_t(dcId)];
            frame.ac = &frame.acTables[size_t(acId)];
            frame.quant = quantTables[size_t(quantIndex)];
            frame.dataStart = end;
            return SegmentStep::AtScan;
        } else if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE) {
            return SegmentStep::Refuse;  // only application data and comments are passed over
        }
        return SegmentStep::Next;
    });
}

OwnDecodeOutcome DecodeBlocks(const LossyFrame& frame, const std::vector<uint8_t>& bytes, CodecRowCallback callback,
                              void* context)
{
    const int blockColumns = (frame.columns + 7) / 8, blockRows = (frame.rows + 7) / 8;
    const size_t stride = size_t(blockColumns) * 8;
    std::vector<uint16_t> band(stride * 8);
    CodecRowRecord record =
        DecodedRowRecord(DecodedFrame{nullptr, frame.columns, frame.rows, 1, 2, kPrecision});
    BitReader reader(bytes.data(), bytes.size(), frame.dataStart);
    alignas(16) int16_t block[64] = {};
    const bool vectorIdct =
        HasAvx512() && *std::max_element(frame.quant.begin(), frame.quant.end()) < kVectorQuantLimit;
    uint32_t predictor = 0;
    int restartsToGo = frame.restartInterval, restarts = 0;
    for (int by = 0; by < blockRows; ++by) {
        for (int bx = 0; bx < blockColumns; ++bx) {
            if (frame.restartInterval > 0) {
                if (restartsToGo == 0) {
                    // The interval's data must end right at its restart marker.
                    size_t after = 0;
                    if (!AtMarker(reader, bytes, 0xD0 + (restarts & 7), after))
                        return OwnDecodeOutcome::LeftToDcmtk;
                    ++restarts;
                    reader.Restart(after);
                    predictor = 0;
                    restartsToGo = frame.restartInterval;
                }
                --restartsToGo;
            }
            int last = 0;
            if (!DecodeBlock(reader, *frame.dc, *frame.ac, predictor, block, last))
                return OwnDecodeOutcome::LeftToDcmtk;
            uint16_t* out = band.data() + size_t(bx) * 8;
            if (last == 0) {
                FlatBlock(block[0], frame.quant[0], out, stride);
                block[0] = 0;
            } else {
                if (vectorIdct)
                    InverseDctAvx512(block, frame.quant.data(), out, stride);
                else
                    InverseDct(block, frame.quant.data(), out, stride);
                std::memset(block, 0, sizeof block);
            }
        }
        if (reader.Overran())
            return OwnDecodeOutcome::LeftToDcmtk;
        const int bandRows = std::min(8, frame.rows - by * 8);
        for (int r = 0; r < bandRows; ++r) {
            record.rowCounter = by * 8 + r + 1;
            record.rowBuffer = reinterpret_cast<uint8_t*>(band.data() + size_t(r) * stride);
            if (callback(&record, context) == 0)
                return OwnDecodeOutcome::Refused;
        }
    }
    // The scan's data must end right at the end of the image, as IJG reads on
    // to it and refuses much of what a damaged stream may hold there.
    size_t after = 0;
    if (!AtMarker(reader, bytes, 0xD9, after) || after != bytes.size())
        return OwnDecodeOutcome::LeftToDcmtk;
    return OwnDecodeOutcome::Delivered;
}

}  // namespace

OwnDecodeOutcome DecodeLossyJpeg(const JpegStream& stream, CodecRowCallback callback, void* context)
{
    // Eight look-up tables of 16 KB: kept off the decoding thread's stack.
    const auto held = std::make_unique<LossyFrame>();
    LossyFrame& frame = *held;
    if (!callback || !ReadHeader(stream.bytes, frame) || frame.columns <= 0 || frame.rows <= 0)
        return OwnDecodeOutcome::LeftToDcmtk;
    const JpegFrameInfo& read = stream.frame;
    if (read.precision != kPrecision || read.columns != frame.columns || read.rows != frame.rows ||
        read.components != 1 || read.lossless || read.arithmetic)
        return OwnDecodeOutcome::LeftToDcmtk;
    // Every block takes at least one bit: a header claiming more blocks than
    // that is not decoded (dcmtk's decoding refuses it too).
    const uint64_t blocks = uint64_t((frame.columns + 7) / 8) * uint64_t((frame.rows + 7) / 8);
    if (blocks > uint64_t(stream.bytes.size()) * 8)
        return OwnDecodeOutcome::LeftToDcmtk;
    return DecodeBlocks(frame, stream.bytes, callback, context);
}

int DecodeAndDeliverLossy(JpegStream& stream, CodecRowCallback callback, void* context)
{
    return DeliveredOrLeftToDcmtk(DecodeLossyJpeg(stream, callback, context), stream, callback, context);
}

}  // namespace codec
