#include "outside/decoders/LossyJpegDecoder.h"

#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/InverseDct12.h"
#include "outside/decoders/RowDelivery.h"

#include <algorithm>
#include <array>
#include <memory>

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
// Quick entries: bits 0..4 the bits taken (bits 5 and 6 clear, so that the
// entry itself can be the count of a shift, which takes only the low 6 bits),
// bit 7 set when the entry holds the coefficient value too (bits 16..31), bits
// 8..11 the size of the value and bits 12..15 the run of zeros before it (the
// symbol, for a code whose value bits do not fit). 0 for codes longer than
// kLookBits.
constexpr int32_t kComplete = 1 << 7;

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
        reader.SkipBy(entry);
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
            reader.SkipBy(entry);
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

OwnDecodeOutcome DecodeBlocks(const LossyFrame& frame, const std::vector<uint8_t>& bytes, TransformPath widest,
                              CodecRowCallback callback, void* context)
{
    const int blockColumns = (frame.columns + 7) / 8, blockRows = (frame.rows + 7) / 8;
    const size_t stride = size_t(blockColumns) * 8;
    std::vector<uint16_t> band(stride * 8);
    CodecRowRecord record =
        DecodedRowRecord(DecodedFrame{nullptr, frame.columns, frame.rows, 1, 2, kPrecision});
    BitReader reader(bytes.data(), bytes.size(), frame.dataStart);
    alignas(16) int16_t block[64] = {};
    const BlockTransform transform = TransformOf(ChooseTransformPath(widest, frame.quant));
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
                transform(block, frame.quant.data(), out, stride);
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
    return DecodeLossyJpegOn(WidestTransformPath(), stream, callback, context);
}

OwnDecodeOutcome DecodeLossyJpegOn(TransformPath widest, const JpegStream& stream, CodecRowCallback callback,
                                   void* context)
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
    return DecodeBlocks(frame, stream.bytes, widest, callback, context);
}

int DecodeAndDeliverLossy(JpegStream& stream, CodecRowCallback callback, void* context)
{
    return DeliveredOrLeftToDcmtk(DecodeLossyJpeg(stream, callback, context), stream, callback, context);
}

}  // namespace codec
