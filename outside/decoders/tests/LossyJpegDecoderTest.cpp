// Our 12-bit lossy JPEG decoder beside dcmtk's decoder in the same process:
// every frame it takes on must come out sample for sample as dcmtk decodes it,
// and a damaged or hostile stream must either be left to dcmtk or give what
// dcmtk gives.

#include "outside/decoders/LossyJpegDecoder.h"
#include "DecoderComparison.h"
#include "JpegWriting.h"
#include "outside/decoders/testing/CodecFixtures.h"
#include "outside/decoders/testing/ScopedTransformLimit.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>

namespace codec {
// Paths by name in failure messages.
inline void PrintTo(TransformPath path, std::ostream* out) { *out << TransformPathName(path); }
}  // namespace codec

namespace {

using namespace codec;
using namespace codec::testing;

// Every inverse DCT path is held to dcmtk's samples; a path this processor
// does not run is skipped.
const TransformPath kPaths[] = {TransformPath::Scalar, TransformPath::Avx2, TransformPath::Avx512};

template <TransformPath path>
OwnDecodeOutcome DecodeOn(const JpegStream& stream, CodecRowCallback callback, void* context)
{
    return DecodeLossyJpegOn(path, stream, callback, context);
}

OwnDecoder DecoderOn(TransformPath path)
{
    switch (path) {
    case TransformPath::Avx512: return &DecodeOn<TransformPath::Avx512>;
    case TransformPath::Avx2: return &DecodeOn<TransformPath::Avx2>;
    case TransformPath::Scalar: break;
    }
    return &DecodeOn<TransformPath::Scalar>;
}

template <typename Case>
std::string CaseAndPathName(const ::testing::TestParamInfo<std::tuple<Case, TransformPath>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + TransformPathName(std::get<1>(info.param));
}

// ---- frames dcmcjpeg makes from 12-bit pictures ----

enum class Pattern { Smooth, Noise, Edges, Zero, Full, Mixed };

std::vector<uint16_t> Picture(Pattern pattern, int columns, int rows)
{
    std::vector<uint16_t> values;
    uint32_t seed = 7;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int v = 0;
            switch (pattern) {
            case Pattern::Smooth: v = int(2048 + 1800 * std::sin(x / 23.0) * std::cos(y / 31.0)); break;
            case Pattern::Noise: v = int(seed >> 20); break;
            case Pattern::Edges: v = ((x / 5 + y / 3) % 2) ? 4095 : 0; break;
            case Pattern::Zero: v = 0; break;
            case Pattern::Full: v = 4095; break;
            case Pattern::Mixed:
                v = x < columns / 3 ? int(seed >> 20) : x < 2 * columns / 3 ? (x * 41 + y * 13) % 4096
                                                                            : ((y / 8) % 2) * 4095;
                break;
            }
            values.push_back(uint16_t(std::clamp(v, 0, 4095)));
        }
    }
    return values;
}

struct DcmcjpegCase {
    const char* name;
    Pattern pattern;
    int columns, rows;
    const char* arguments;
};

void PrintTo(const DcmcjpegCase& c, std::ostream* out) { *out << c.name; }

class LossyFromDcmcjpeg : public ::testing::TestWithParam<std::tuple<DcmcjpegCase, TransformPath>> {};

TEST_P(LossyFromDcmcjpeg, DecodesLikeDcmtk)
{
    const auto& [c, path] = GetParam();
    if (!ProcessorRuns(path))
        GTEST_SKIP() << "this processor has no " << TransformPathName(path);
    const test_support::TempFolder temp;
    const std::string folder = temp.Path();
    auto source = MakeGrey12Image(folder, "source", c.columns, c.rows, Picture(c.pattern, c.columns, c.rows));
    ASSERT_TRUE(source);
    auto compressed = Compress("dcmcjpeg", std::string("+ee ") + c.arguments, source->path, folder + "/c.dcm");
    ASSERT_TRUE(compressed) << "dcmcjpeg " << c.arguments;
    auto bytes = JoinedFragments(*compressed, folder);
    ASSERT_TRUE(bytes);
    ExpectOursLikeDcmtk(DecoderOn(path), *bytes);
}

const DcmcjpegCase kDcmcjpegCases[] = {
    {"SmoothQuality90", Pattern::Smooth, 96, 80, "+q 90"},
    {"SmoothQuality100", Pattern::Smooth, 64, 64, "+q 100"},
    {"SmoothQuality5", Pattern::Smooth, 64, 64, "+q 5"},
    {"NoiseQuality90", Pattern::Noise, 64, 48, "+q 90"},
    {"NoiseQuality100", Pattern::Noise, 40, 40, "+q 100"},
    {"NoiseQuality30", Pattern::Noise, 40, 40, "+q 30"},
    {"EdgesQuality90", Pattern::Edges, 72, 56, "+q 90"},
    {"EdgesQuality100", Pattern::Edges, 72, 56, "+q 100"},
    {"EdgesQuality1", Pattern::Edges, 72, 56, "+q 1"},
    {"AllZero", Pattern::Zero, 32, 24, "+q 90"},
    {"AllMaximum", Pattern::Full, 32, 24, "+q 90"},
    {"MixedOddSize", Pattern::Mixed, 61, 47, "+q 75"},
    {"MixedOneColumn", Pattern::Mixed, 1, 37, "+q 90"},
    {"MixedOneRow", Pattern::Mixed, 45, 1, "+q 90"},
    {"NoiseOnePixel", Pattern::Noise, 1, 1, "+q 90"},
    {"MixedSmoothed", Pattern::Mixed, 67, 33, "+q 85 +sm 40"},
    {"MixedStandardTables", Pattern::Mixed, 67, 33, "+q 85 -ho"},
};

INSTANTIATE_TEST_SUITE_P(Dcmtk, LossyFromDcmcjpeg,
                         ::testing::Combine(::testing::ValuesIn(kDcmcjpegCases), ::testing::ValuesIn(kPaths)),
                         CaseAndPathName<DcmcjpegCase>);

// ---- frames written here: restart intervals, any coefficient, any table ----

// One block's coded content: the DC difference and the AC symbols (run and
// size in the symbol's usual packing) with their values.
struct CodedBlock {
    int dcDifference = 0;
    std::vector<std::pair<int, int>> ac;  // symbol, value (value ignored for size 0)
};

// The size category of a coefficient value.
int SizeOf(int value)
{
    int size = 0;
    while ((std::abs(value) >> size) != 0)
        ++size;
    return size;
}

// Writes 12-bit sequential frames of one component from coded blocks, with
// Huffman tables that hold every DC size and every AC symbol.
class LossyWriter {
public:
    struct Shape {
        int columns = 0, rows = 0;
        int restartInterval = 0;       // blocks; 0: none
        bool wideQuantTable = false;   // 16-bit quantisation values
        bool longCodes = false;        // most AC codes 16 bits long
        std::array<uint16_t, 64> quant{};  // zigzag order
    };

    static std::vector<uint8_t> Write(const Shape& shape, const std::vector<CodedBlock>& blocks)
    {
        LossyWriter w;
        std::vector<uint8_t> dqt{uint8_t(shape.wideQuantTable ? 0x10 : 0x00)};
        for (uint16_t q : shape.quant) {
            if (shape.wideQuantTable)
                dqt.push_back(uint8_t(q >> 8));
            dqt.push_back(uint8_t(q));
        }
        w.m_out.Segment(0xDB, dqt);
        w.m_out.Segment(0xC1, {12, uint8_t(shape.rows >> 8), uint8_t(shape.rows), uint8_t(shape.columns >> 8),
                         uint8_t(shape.columns), 1, 1, 0x11, 0});
        // DC: sizes 0..15 with the 5-bit codes 0..15.
        std::vector<uint8_t> dc(17, 0);
        dc[0] = 0x00;
        dc[5] = 16;
        for (int s = 0; s < 16; ++s) {
            dc.push_back(uint8_t(s));
            w.m_dcCodes[size_t(s)] = {s, 5};
        }
        w.m_out.Segment(0xC4, dc);
        w.m_out.Segment(0xC4, AcTable(shape.longCodes, w.m_acCodes));
        if (shape.restartInterval > 0)
            w.m_out.Segment(0xDD, {uint8_t(shape.restartInterval >> 8), uint8_t(shape.restartInterval)});
        w.m_out.Segment(0xDA, {1, 1, 0x00, 0, 63, 0});
        int restarts = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (shape.restartInterval > 0 && b > 0 && b % size_t(shape.restartInterval) == 0) {
                w.m_out.PadByte();
                w.m_out.Marker(uint8_t(0xD0 + (restarts++ & 7)));
            }
            w.Block(blocks[b]);
        }
        w.m_out.PadByte();
        w.m_out.Marker(0xD9);
        return w.m_out.bytes;
    }

private:
    using Code = std::pair<int, int>;  // code, length

    // Every one of the 256 AC symbols: 9-bit codes (the last 10 bits), or (longCodes) the
    // symbols 0x00, 0x01, 0x11, 0x02, 0xF0, 0x21, 0x03, 0x31 with codes of 1..8
    // bits and the rest with 16 bits.
    static std::vector<uint8_t> AcTable(bool longCodes, std::array<Code, 256>& codes)
    {
        std::vector<uint8_t> order;
        for (int s : {0x00, 0x01, 0x11, 0x02, 0xF0, 0x21, 0x03, 0x31})
            order.push_back(uint8_t(s));
        for (int s = 0; s < 256; ++s)
            if (std::find(order.begin(), order.end(), uint8_t(s)) == order.end())
                order.push_back(uint8_t(s));
        std::array<int, 17> counts{};
        if (longCodes) {
            for (int l = 1; l <= 8; ++l)
                counts[size_t(l)] = 1;
            counts[16] = 248;
        } else {
            counts[9] = 255;  // a count is a byte
            counts[10] = 1;
        }
        std::vector<uint8_t> table{0x10};
        for (int l = 1; l <= 16; ++l)
            table.push_back(uint8_t(counts[size_t(l)]));
        table.insert(table.end(), order.begin(), order.end());
        int code = 0;
        size_t index = 0;
        for (int l = 1; l <= 16; ++l, code <<= 1)
            for (int i = 0; i < counts[size_t(l)]; ++i)
                codes[order[index++]] = {code++, l};
        return table;
    }

    void Value(int value, int size)
    {
        if (size > 0)
            m_out.Bits(uint32_t(value > 0 ? value : value + (1 << size) - 1) & ((1u << size) - 1), size);
    }

    void Block(const CodedBlock& block)
    {
        const int size = SizeOf(block.dcDifference);
        m_out.Bits(uint32_t(m_dcCodes[size_t(size)].first), m_dcCodes[size_t(size)].second);
        Value(block.dcDifference, size);
        for (const auto& [symbol, value] : block.ac) {
            m_out.Bits(uint32_t(m_acCodes[size_t(symbol)].first), m_acCodes[size_t(symbol)].second);
            Value(value, symbol & 15);
        }
    }

    JpegBytesWriter m_out;
    std::array<Code, 16> m_dcCodes{};
    std::array<Code, 256> m_acCodes{};
};

// How the blocks of a written frame are made.
enum class Content {
    Sparse,     // a few coefficients of small and large sizes, DC drifting far past 16 bits
    Dense,      // most coefficients set, every size up to 15
    Fine,       // every coefficient set, small: samples mostly within range
    Column,     // the first column only: every row of the second pass a DC alone, where ties are
                // frequent, and every other block made so that the first pass's sums are all ties
    DcOnly,     // flat blocks
    RunsPastEnd // runs of zeros and zero runs that go past the block's last position
};

std::vector<CodedBlock> Blocks(Content content, int count)
{
    std::vector<CodedBlock> blocks(static_cast<size_t>(count));
    uint32_t seed = 1234;
    const auto next = [&](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const auto value = [&](int size) {
        const int magnitude = (1 << (size - 1)) + int(next(uint32_t(1) << (size - 1)));
        return next(2) ? magnitude : -magnitude;
    };
    for (auto& block : blocks) {
        const bool smallDc = content == Content::Fine || content == Content::Column;
        const int dcSize = content == Content::Sparse ? 13 + int(next(3)) : smallDc ? int(next(7)) : int(next(16));
        block.dcDifference = dcSize == 0 ? 0 : value(dcSize);
        if (content == Content::Sparse && block.dcDifference < 0)
            block.dcDifference = -block.dcDifference;  // drifts upwards past what 16 bits hold
        if (content == Content::DcOnly) {
            block.ac.push_back({0x00, 0});
            continue;
        }
        if (content == Content::Column) {
            // Every other block: small values down the first column, so that
            // each row of the second pass holds a DC alone, whose sums often
            // tie. The others: one value of ±1024 or ±3072 in the first column
            // (with a quantisation value of 2 every sum of its first pass is
            // a tie) and small values along the first row, which make the
            // second pass show a first-pass result one off.
            const bool ties = (&block - blocks.data()) % 2 == 0;
            const int tieRow = 1 + int(next(7));
            int k = 1;
            // The first row's and the first column's positions: zigzag index, row-major index.
            const std::pair<int, int> positions[] = {{1, 1},   {2, 8},   {3, 16},  {5, 2},   {6, 3},
                                                     {9, 24},  {10, 32}, {14, 4},  {15, 5},  {20, 40},
                                                     {21, 48}, {27, 6},  {28, 7},  {35, 56}};
            for (const auto& [position, natural] : positions) {
                const bool firstRow = natural < 8;
                int v = 0;
                if (!ties && !firstRow)
                    v = value(1 + int(next(9)));
                else if (ties && firstRow)
                    v = value(1 + int(next(6)));
                else if (ties && natural / 8 == tieRow)
                    v = 1024 * (next(2) ? 1 : 3) * (next(2) ? 1 : -1);
                if (v == 0)
                    continue;
                for (; position - k > 15; k += 16)
                    block.ac.push_back({0xF0, 0});
                block.ac.push_back({(position - k) << 4 | SizeOf(v), v});
                k = position + 1;
            }
            block.ac.push_back({0x00, 0});
            continue;
        }
        int k = 1;
        while (k < 64) {
            int run = 0, size = 0;
            if (content == Content::Sparse) {
                run = int(next(12));
                size = next(4) == 0 ? 10 + int(next(6)) : 1 + int(next(4));
            } else if (content == Content::Dense) {
                run = next(4) == 0 ? 1 : 0;
                size = 1 + int(next(15));
            } else if (content == Content::Fine) {
                size = 1 + int(next(5));
            } else {
                if (next(3) == 0) {
                    block.ac.push_back({0xF0, 0});
                    k += 16;
                    continue;
                }
                run = int(next(16));
                size = 1 + int(next(15));
            }
            if (content != Content::RunsPastEnd && k + run > 63)
                break;
            block.ac.push_back({run << 4 | size, value(size)});
            k += run + 1;
        }
        if (k < 64)
            block.ac.push_back({0x00, 0});
    }
    return blocks;
}

struct WrittenCase {
    const char* name;
    int columns, rows, restartInterval;
    bool wideQuantTable, longCodes;
    uint16_t quantLow, quantHigh;  // quantisation values spread between these
    Content content;
};

void PrintTo(const WrittenCase& c, std::ostream* out) { *out << c.name; }

class LossyWritten : public ::testing::TestWithParam<std::tuple<WrittenCase, TransformPath>> {};

TEST_P(LossyWritten, DecodesLikeDcmtk)
{
    const auto& [c, path] = GetParam();
    if (!ProcessorRuns(path))
        GTEST_SKIP() << "this processor has no " << TransformPathName(path);
    LossyWriter::Shape shape{c.columns, c.rows, c.restartInterval, c.wideQuantTable, c.longCodes, {}};
    for (size_t i = 0; i < 64; ++i)
        shape.quant[i] = uint16_t(c.quantLow + (uint32_t(c.quantHigh - c.quantLow) * uint32_t(i * 37 % 64)) / 63);
    const int blocks = ((c.columns + 7) / 8) * ((c.rows + 7) / 8);
    const auto bytes = LossyWriter::Write(shape, Blocks(c.content, blocks));
    ExpectOursLikeDcmtk(DecoderOn(path), bytes);
}

const WrittenCase kWrittenCases[] = {
    {"SparseDrifting", 64, 40, 0, false, false, 1, 255, Content::Sparse},
    {"SparseDriftingAtVectorLimit", 64, 40, 0, true, false, 400, kVectorQuantLimit - 1, Content::Sparse},
    {"DenseAtVectorLimit", 48, 32, 0, true, false, 300, kVectorQuantLimit - 1, Content::Dense},
    {"DensePastVectorLimit", 48, 32, 0, true, false, 300, kVectorQuantLimit, Content::Dense},
    {"Dense", 48, 32, 0, false, false, 1, 40, Content::Dense},
    {"DenseLongCodes", 48, 32, 0, false, true, 2, 99, Content::Dense},
    {"DcOnly", 40, 24, 0, false, false, 1, 9, Content::DcOnly},
    {"DcOnlyWideTable", 40, 24, 0, true, false, 1, 65535, Content::DcOnly},
    {"DenseWideTableExtremes", 40, 24, 0, true, false, 30000, 65535, Content::Dense},
    {"SparseWideTable", 56, 24, 0, true, true, 1, 65535, Content::Sparse},
    {"RunsPastTheEnd", 40, 24, 0, false, false, 1, 255, Content::RunsPastEnd},
    {"RestartEveryBlock", 40, 24, 1, false, false, 1, 60, Content::Dense},
    {"RestartWithinRows", 61, 35, 3, false, true, 1, 60, Content::Sparse},
    {"RestartEveryRow", 64, 40, 8, false, false, 1, 60, Content::Dense},
    {"RestartPastEightIntervals", 72, 72, 7, true, false, 1, 4000, Content::Dense},
    {"OddSizeDense", 13, 11, 0, false, false, 1, 30, Content::Dense},
    {"FineCoarselyQuantised", 128, 64, 0, false, false, 2, 40, Content::Fine},
    {"FineAtVectorLimit", 128, 64, 0, true, false, 1, kVectorQuantLimit - 1, Content::Fine},
    {"ColumnTies", 128, 64, 0, false, false, 2, 2, Content::Column},
};

INSTANTIATE_TEST_SUITE_P(Written, LossyWritten,
                         ::testing::Combine(::testing::ValuesIn(kWrittenCases), ::testing::ValuesIn(kPaths)),
                         CaseAndPathName<WrittenCase>);

// ---- the choice of path ----

// The variable keeps the wider paths off (so one machine measures every path),
// and a frame whose quantisation values a vector path cannot hold exactly
// takes the scalar path whatever is allowed. A case whose path this processor
// does not run is passed over.
TEST(LossyJpegDecoder, PathFollowsTheVariableAndTheQuantisationValues)
{
    struct Case {
        const char* variable;
        uint16_t largestQuant;
        TransformPath expected;
    };
    const Case cases[] = {
        {nullptr, 1, TransformPath::Avx512},
        {nullptr, kVectorQuantLimit - 1, TransformPath::Avx512},
        {"avx512", 20, TransformPath::Avx512},
        {"something else", 20, TransformPath::Avx512},
        {"avx2", 20, TransformPath::Avx2},
        {"avx2", kVectorQuantLimit - 1, TransformPath::Avx2},
        {"scalar", 20, TransformPath::Scalar},
        {nullptr, kVectorQuantLimit, TransformPath::Scalar},
        {"avx2", kVectorQuantLimit, TransformPath::Scalar},
        {nullptr, 65535, TransformPath::Scalar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + ", largest quantisation value " +
                     std::to_string(c.largestQuant));
        if (!ProcessorRuns(c.expected))
            continue;
        const ScopedTransformLimit limit(c.variable);
        std::array<uint16_t, 64> quant;
        quant.fill(1);
        quant[37] = c.largestQuant;
        EXPECT_EQ(ChooseTransformPath(WidestTransformPath(), quant), c.expected);
    }
}

// ---- damaged and hostile streams ----

// Each damage leaves the stream to dcmtk (or, when our decoder still takes it
// on, gives dcmtk's rows), and the decoding answers as dcmtk does.
TEST(LossyJpegDecoder, DamagedStreamsGoAsDcmtkGoes)
{
    LossyWriter::Shape shape{40, 24, 4, false, false, {}};
    shape.quant.fill(7);
    const auto good = LossyWriter::Write(shape, Blocks(Content::Dense, 15));
    const auto find = [&](uint8_t marker, size_t from = 2) {
        for (size_t i = from; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == marker)
                return i;
        return size_t(0);
    };
    const size_t dqt = find(0xDB), sof = find(0xC1), dht = find(0xC4), sos = find(0xDA), rst = find(0xD0);
    const size_t acDht = find(0xC4, dht + 2);
    const size_t data = sos + 2 + size_t(good[sos + 2] << 8 | good[sos + 3]);
    ASSERT_TRUE(dqt && sof && dht && acDht && sos && rst);
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"entropy data cut short", [&](auto& b) { b.erase(b.begin() + long(data) + 40, b.end() - 2); }},
        {"entropy data cut at a restart", [&](auto& b) { b.erase(b.begin() + long(rst), b.end() - 2); }},
        {"no end of image", [&](auto& b) { b.resize(b.size() - 2); }},
        {"bad Huffman code", [&](auto& b) { std::fill(b.begin() + long(data) + 3, b.begin() + long(data) + 9, 0xFE); }},
        {"restart marker renumbered", [&](auto& b) { b[rst + 1] = 0xD5; }},
        {"restart marker dropped", [&](auto& b) { b.erase(b.begin() + long(rst), b.begin() + long(rst) + 2); }},
        {"DC table overflowing", [&](auto& b) { b[dht + 5 + 5] = 40; }},
        {"DC size past 15", [&](auto& b) { b[dht + 5 + 16 + 3] = 16; }},
        {"scan uses an undefined DC table", [&](auto& b) { b[sos + 6] = 0x20; }},
        {"scan uses an undefined AC table", [&](auto& b) { b[sos + 6] = 0x03; }},
        {"scan table index past 3", [&](auto& b) { b[sos + 6] = 0x70; }},
        {"frame uses an undefined quantisation table", [&](auto& b) { b[sof + 12] = 2; }},
        {"quantisation table index past 3", [&](auto& b) { b[dqt + 4] = 0x05; }},
        {"scan names no frame component", [&](auto& b) { b[sos + 5] = 9; }},
        {"not a sequential scan", [&](auto& b) { b[sos + 8] = 20; }},
        {"precision 8", [&](auto& b) { b[sof + 4] = 8; }},
        {"lossless frame", [&](auto& b) { b[sof + 1] = 0xC3; }},
        {"progressive frame", [&](auto& b) { b[sof + 1] = 0xC2; }},
        {"arithmetic coding", [&](auto& b) { b[sof + 1] = 0xC9; }},
        {"subsampled component", [&](auto& b) { b[sof + 11] = 0x22; }},
        {"huge dimensions", [&](auto& b) { std::fill(b.begin() + long(sof) + 5, b.begin() + long(sof) + 9, 0xFF); }},
        {"no rows", [&](auto& b) { b[sof + 5] = 0, b[sof + 6] = 0; }},
        {"segment length past the end", [&](auto& b) { b[acDht + 2] = 0xFF; }},
        {"unknown marker after the scan", [&](auto& b) { b.insert(b.end() - 2, {0xFF, 0x6B, 0x00, 0x02}); }},
        {"comment after the scan", [&](auto& b) { b.insert(b.end() - 2, {0xFF, 0xFE, 0x00, 0x03, 'x'}); }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        auto bytes = good;
        damage.apply(bytes);
        ExpectDamageGoesAsDcmtkGoes(&DecodeLossyJpeg, &DecodeAndDeliverLossy, bytes);
    }
}

// A callback that refuses a row ends the frame: no more rows, and dcmtk is not
// asked to decode it again.
TEST(LossyJpegDecoder, RefusedRowEndsTheFrame)
{
    LossyWriter::Shape shape{16, 20, 0, false, false, {}};
    shape.quant.fill(3);
    auto stream = StreamOf(LossyWriter::Write(shape, Blocks(Content::Dense, 6)));
    int calls = 0;
    const auto refuseTenth = [](CodecRowRecord* record, void* context) {
        ++*static_cast<int*>(context);
        return record->rowCounter == 10 ? 0 : 1;
    };
    EXPECT_EQ(DecodeAndDeliverLossy(stream, refuseTenth, &calls), 0);
    EXPECT_EQ(calls, 10);
}

}  // namespace
