#include "outside/decoders/LosslessJpegDecoder.h"

#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/RowDelivery.h"

#include <array>
#include <cstring>

namespace codec {
namespace {

// Codes up to this many bits are found with one table look-up.
constexpr int kLookBits = 11;
// Quick entries: the bits taken (0..31), whether the entry is the whole
// difference, and above bit 8 the difference or the category.
constexpr int32_t kWholeDifference = 1 << 5;

struct HuffmanTable {
    bool defined = false;
    // Indexed by the next kLookBits bits of the stream: for a code of up to
    // kLookBits bits whose extra bits fit too, the difference and all the bits
    // it takes (kWholeDifference); for other codes of up to kLookBits bits,
    // the category and the code's length; 0 for longer codes.
    std::array<int32_t, 1 << kLookBits> quick{};
    CanonicalCodes codes;
};

// The quick entry of a code of `length` bits for `category`, followed by the
// `spare` bits `fill`.
int32_t QuickEntry(int length, int category, int fill, int spare)
{
    if (category == 0 || category == 16)
        return int32_t(category == 16 ? 32768 : 0) * 256 | kWholeDifference | length;
    if (category <= spare) {
        const int bits = fill >> (spare - category);
        return int32_t(ExtendValue(bits, category)) * 256 | kWholeDifference | (length + category);
    }
    return int32_t(category) * 256 | length;
}

// Builds the table of a DHT entry: counts of codes per length 1..16, then the
// symbols. False for a table that overflows its code space (IJG refuses those)
// or holds a symbol that is no lossless difference category (0..16).
bool BuildTable(const uint8_t* counts, const uint8_t* symbols, int total, HuffmanTable& table)
{
    table = HuffmanTable{};
    table.defined = table.codes.Build(counts, symbols, total, [&](int code, int length, uint8_t symbol) {
        if (symbol > 16)
            return false;
        if (length <= kLookBits) {
            const int spare = kLookBits - length;
            for (int fill = 0; fill < (1 << spare); ++fill)
                table.quick[size_t((code << spare) | fill)] = QuickEntry(length, symbol, fill, spare);
        }
        return true;
    });
    return table.defined;
}

// The next difference value; false for a code the table does not hold.
__attribute__((always_inline)) inline bool DecodeDifference(BitReader& reader, const HuffmanTable& table, int& difference)
{
    reader.Fill();
    int category;
    const int32_t entry = table.quick[reader.Peek(kLookBits)];
    if (entry & kWholeDifference) {
        reader.Skip(entry & 31);
        difference = entry >> 8;
        return true;
    }
    if (entry != 0) {
        reader.Skip(entry & 31);
        category = entry >> 8;
    } else if (!table.codes.DecodeLong(reader, kLookBits + 1, category)) {
        return false;
    }
    if (category == 0) {
        difference = 0;
    } else if (category == 16) {
        difference = 32768;  // no extra bits follow
    } else {
        const int bits = int(reader.Peek(category));
        reader.Skip(category);
        difference = ExtendValue(bits, category);
    }
    return true;
}

struct ScanComponent {
    int position = 0;  // sample position within a pixel (frame order)
    const HuffmanTable* table = nullptr;
};

struct LosslessFrame {
    int precision = 0, columns = 0, rows = 0, components = 0;
    int predictor = 0, pointTransform = 0;
    int restartInterval = 0;  // in pixels
    std::array<ScanComponent, 3> scan{};
    std::array<HuffmanTable, 4> tables{};
    size_t dataStart = 0;  // first byte of the entropy-coded data
};

// Reads the markers up to the first scan; false for anything this decoder
// does not take on.
bool ReadHeader(const std::vector<uint8_t>& bytes, LosslessFrame& frame)
{
    std::array<int, 3> ids{};
    bool haveFrame = false;
    return WalkHeaderSegments(bytes, [&](int marker, const uint8_t* s, size_t n, size_t end) {
        if (marker == 0xC3) {
            if (haveFrame || n < 6)
                return SegmentStep::Refuse;
            frame.precision = s[0];
            frame.rows = ReadWord(s + 1);
            frame.columns = ReadWord(s + 3);
            frame.components = s[5];
            if ((frame.components != 1 && frame.components != 3) || n < 6 + 3 * size_t(frame.components))
                return SegmentStep::Refuse;
            for (int c = 0; c < frame.components; ++c) {
                ids[size_t(c)] = s[6 + 3 * c];
                if (s[7 + 3 * c] != 0x11)
                    return SegmentStep::Refuse;  // subsampled components
            }
            haveFrame = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
            return SegmentStep::Refuse;  // another process, or arithmetic coding
        } else if (marker == 0xC4) {
            const bool read = ForEachHuffmanTable(s, n, [&](int kind, int id, const uint8_t* counts,
                                                            const uint8_t* symbols, int total) {
                return kind != 0 || BuildTable(counts, symbols, total, frame.tables[size_t(id)]);
            });
            if (!read)
                return SegmentStep::Refuse;
        } else if (marker == 0xDD) {
            if (n < 2)
                return SegmentStep::Refuse;
            frame.restartInterval = ReadWord(s);
        } else if (marker == 0xDA) {
            if (!haveFrame || n < 1 || s[0] != frame.components || n < 4 + 2 * size_t(frame.components))
                return SegmentStep::Refuse;
            std::array<bool, 3> used{};
            for (int c = 0; c < frame.components; ++c) {
                const int id = s[1 + 2 * c], table = s[2 + 2 * c] >> 4;
                int position = -1;
                for (int f = 0; f < frame.components; ++f)
                    if (ids[size_t(f)] == id && !used[size_t(f)])
                        position = f;
                if (position < 0 || table > 3 || !frame.tables[size_t(table)].defined)
                    return SegmentStep::Refuse;
                used[size_t(position)] = true;
                frame.scan[size_t(c)] = {position, &frame.tables[size_t(table)]};
            }
            const uint8_t* tail = s + 1 + 2 * frame.components;
            frame.predictor = tail[0];
            frame.pointTransform = tail[2] & 0x0F;
            frame.dataStart = end;
            const bool sound = frame.predictor >= 1 && frame.predictor <= 7 && tail[1] == 0 && (tail[2] >> 4) == 0 &&
                               frame.pointTransform < frame.precision;
            return sound ? SegmentStep::AtScan : SegmentStep::Refuse;
        } else if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE && marker != 0xDB) {
            return SegmentStep::Refuse;  // only application data, comments and quantisation tables are passed over
        }
        return SegmentStep::Next;
    });
}

// The prediction of a sample from its left (a), upper (b) and upper left (c)
// neighbours, as IJG computes it (ints, arithmetic shifts).
template <int Predictor>
inline int Predict(int a, int b, int c)
{
    switch (Predictor) {
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    default: return (a + b) >> 1;
    }
}

// Where decoded rows go: each row of samples before the point transform is
// undone, pixels interleaved in delivery order; false stops the decoding.
struct RowOutput {
    bool (*deliver)(void* self, int row, const uint16_t* values) = nullptr;
    void* self = nullptr;
};

// Decodes the rows one after another (two rows kept) and hands each to out.
template <int Predictor, int Components>
LosslessOutcome DecodeRows(const LosslessFrame& frame, const std::vector<uint8_t>& bytes, const RowOutput& out)
{
    const int columns = frame.columns;
    const size_t stride = size_t(columns) * Components;
    const int restartRows = frame.restartInterval / columns;
    const int initial = 1 << (frame.precision - frame.pointTransform - 1);
    const size_t end = bytes.size();
    BitReader reader(bytes.data(), end, frame.dataStart);
    std::array<const HuffmanTable*, Components> tables;
    std::array<size_t, Components> positions;
    for (int c = 0; c < Components; ++c) {
        tables[size_t(c)] = frame.scan[size_t(c)].table;
        positions[size_t(c)] = size_t(frame.scan[size_t(c)].position);
    }
    std::vector<uint16_t> rows(2 * stride);
    int restarts = 0;
    for (int y = 0; y < frame.rows; ++y) {
        bool firstRow = y == 0;
        if (restartRows > 0 && y > 0 && y % restartRows == 0) {
            // The interval's data must end right at its restart marker.
            size_t after = 0;
            if (!AtMarker(reader, bytes, 0xD0 + (restarts & 7), after))
                return LosslessOutcome::LeftToDcmtk;
            ++restarts;
            reader.Restart(after);
            firstRow = true;
        }
        uint16_t* row = rows.data() + (y & 1) * stride;
        const uint16_t* above = rows.data() + ((y + 1) & 1) * stride;
        int difference = 0;
        for (int c = 0; c < Components; ++c) {
            const size_t p = positions[size_t(c)];
            if (!DecodeDifference(reader, *tables[size_t(c)], difference))
                return LosslessOutcome::LeftToDcmtk;
            row[p] = uint16_t((firstRow ? initial : above[p]) + difference);
        }
        for (size_t x = Components; x < stride; x += Components) {
            for (int c = 0; c < Components; ++c) {
                const size_t p = x + positions[size_t(c)];
                if (!DecodeDifference(reader, *tables[size_t(c)], difference))
                    return LosslessOutcome::LeftToDcmtk;
                const int prediction = firstRow ? row[p - Components]
                                                : Predict<Predictor>(row[p - Components], above[p],
                                                                     above[p - Components]);
                row[p] = uint16_t(prediction + difference);
            }
        }
        if (reader.Overran())
            return LosslessOutcome::LeftToDcmtk;
        if (!out.deliver(out.self, y, row))
            return LosslessOutcome::Refused;
    }
    // The scan's data must end right at the end of the image, as IJG reads on
    // to it and refuses much of what a damaged stream may hold there.
    const size_t at = PastFillBytes(bytes, reader.Position());
    if (reader.HeldBytes() > 0 || at + 2 != end || bytes[at] != 0xFF || bytes[at + 1] != 0xD9)
        return LosslessOutcome::LeftToDcmtk;
    return LosslessOutcome::Delivered;
}

template <int Components>
LosslessOutcome DecodeRowsWith(const LosslessFrame& frame, const std::vector<uint8_t>& bytes, const RowOutput& out)
{
    switch (frame.predictor) {
    case 1: return DecodeRows<1, Components>(frame, bytes, out);
    case 2: return DecodeRows<2, Components>(frame, bytes, out);
    case 3: return DecodeRows<3, Components>(frame, bytes, out);
    case 4: return DecodeRows<4, Components>(frame, bytes, out);
    case 5: return DecodeRows<5, Components>(frame, bytes, out);
    case 6: return DecodeRows<6, Components>(frame, bytes, out);
    case 7: return DecodeRows<7, Components>(frame, bytes, out);
    default: return LosslessOutcome::LeftToDcmtk;
    }
}

// Turns decoded rows into delivered ones: the point transform undone, samples
// of up to 8 bits narrowed to bytes; 16-bit rows without a point transform go
// out as they are.
struct RowDelivery {
    CodecRowCallback callback = nullptr;
    void* context = nullptr;
    CodecRowRecord record{};
    int shift = 0;
    std::vector<uint8_t> row;

    static bool Deliver(void* self, int y, const uint16_t* values)
    {
        auto* d = static_cast<RowDelivery*>(self);
        const size_t count = size_t(d->record.columns) * size_t(d->record.components);
        uint8_t* bytes = d->row.data();
        if (d->record.bitsPerSample == 8) {
            for (size_t i = 0; i < count; ++i)
                bytes[i] = uint8_t(values[i] << d->shift);
        } else if (d->shift > 0) {
            auto* wide = reinterpret_cast<uint16_t*>(bytes);
            for (size_t i = 0; i < count; ++i)
                wide[i] = uint16_t(values[i] << d->shift);
        } else {
            // Callbacks only read the row.
            bytes = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(values));
        }
        d->record.rowCounter = y + 1;
        d->record.rowBuffer = bytes;
        return d->callback(&d->record, d->context) != 0;
    }
};

}  // namespace

LosslessOutcome DecodeLosslessJpeg(const JpegStream& stream, CodecRowCallback callback, void* context)
{
    LosslessFrame frame;
    if (!callback || !ReadHeader(stream.bytes, frame) || frame.precision < 2 || frame.precision > 16 ||
        frame.columns <= 0 || frame.rows <= 0)
        return LosslessOutcome::LeftToDcmtk;
    const JpegFrameInfo& read = stream.frame;
    if (read.precision != frame.precision || read.columns != frame.columns || read.rows != frame.rows ||
        read.components != frame.components || !read.lossless || read.arithmetic)
        return LosslessOutcome::LeftToDcmtk;
    if (frame.restartInterval > 0 && frame.restartInterval % frame.columns != 0)
        return LosslessOutcome::LeftToDcmtk;
    // Every sample takes at least one bit: a header claiming more samples than
    // that is not decoded (dcmtk's decoding refuses it too).
    const uint64_t count = uint64_t(frame.columns) * uint64_t(frame.rows) * uint64_t(frame.components);
    if (count > uint64_t(stream.bytes.size()) * 8)
        return LosslessOutcome::LeftToDcmtk;
    // Three-sample rows go out blue, green, red: each component is decoded
    // straight into its delivered place.
    if (frame.components == 3)
        for (auto& component : frame.scan)
            component.position = 2 - component.position;
    RowDelivery delivery;
    delivery.callback = callback;
    delivery.context = context;
    const int bytesPerSample = frame.precision <= 8 ? 1 : 2;
    delivery.record = DecodedRowRecord(
        DecodedFrame{nullptr, frame.columns, frame.rows, frame.components, bytesPerSample, frame.precision});
    delivery.shift = frame.pointTransform;
    delivery.row.resize(size_t(count / uint64_t(frame.rows)) * size_t(bytesPerSample));
    const RowOutput out{&RowDelivery::Deliver, &delivery};
    return frame.components == 1 ? DecodeRowsWith<1>(frame, stream.bytes, out)
                                 : DecodeRowsWith<3>(frame, stream.bytes, out);
}

int DecodeAndDeliverLossless(JpegStream& stream, CodecRowCallback callback, void* context)
{
    return DeliveredOrLeftToDcmtk(DecodeLosslessJpeg(stream, callback, context), stream, callback, context);
}

}  // namespace codec
