// Our lossless JPEG decoder beside dcmtk's decoders in the same process: every
// frame it takes on must come out sample for sample as dcmtk decodes it, and a
// damaged or hostile stream must either be left to dcmtk or give what dcmtk gives.

#include "outside/decoders/LosslessJpegDecoder.h"
#include "DecoderComparison.h"
#include "JpegWriting.h"
#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using namespace codec;
using namespace codec::testing;

// Checks that our decoder takes the stream on and gives dcmtk's rows.
void ExpectOursLikeDcmtk(const std::vector<uint8_t>& bytes)
{
    // Qualified so that the shared two-argument check is named explicitly, not this one-argument
    // overload of the same name; it runs the lossless decoder against dcmtk.
    codec::testing::ExpectOursLikeDcmtk(&DecodeLosslessJpeg, bytes);
}

// ---- frames dcmcjpeg makes ----

struct DcmcjpegCase {
    // Becomes the suffix of the test's name through the generator at INSTANTIATE_TEST_SUITE_P.
    const char* name;
    FixtureKind kind;
    // Command-line options handed to dcmcjpeg with the source file; they pick the predictor (+sv)
    // and point transform (+pt) being tested.
    const char* arguments;
};

class LosslessFromDcmcjpeg : public ::testing::TestWithParam<DcmcjpegCase> {};

TEST_P(LosslessFromDcmcjpeg, DecodesLikeDcmtk)
{
    // The folder holds the source and compressed files for the whole test.
    const test_support::TempFolder temp;
    const std::string folder = temp.Path();
    auto source = MakeSourceImage(GetParam().kind, folder, "source");
    ASSERT_TRUE(source);
    auto compressed = Compress("dcmcjpeg", GetParam().arguments, source->path, folder + "/c.dcm");
    ASSERT_TRUE(compressed) << "dcmcjpeg " << GetParam().arguments;
    // The compressed frame's bytes, in the form the decoders take as a JpegStream.
    auto bytes = JoinedFragments(*compressed, folder);
    ASSERT_TRUE(bytes);
    ExpectOursLikeDcmtk(*bytes);
}

// Covers each predictor 1 to 7 at 12 bits, and signed 16-bit, 8-bit and RGB pictures, some with a
// point transform.
const DcmcjpegCase kDcmcjpegCases[] = {
    {"Grey12Predictor1", FixtureKind::Grey12, "+e1"},
    {"Grey12Predictor2", FixtureKind::Grey12, "+el +sv 2"},
    {"Grey12Predictor3", FixtureKind::Grey12, "+el +sv 3"},
    {"Grey12Predictor4", FixtureKind::Grey12, "+el +sv 4"},
    {"Grey12Predictor5", FixtureKind::Grey12, "+el +sv 5"},
    {"Grey12Predictor6", FixtureKind::Grey12, "+el +sv 6"},
    {"Grey12Predictor7", FixtureKind::Grey12, "+el +sv 7"},
    {"Grey12PointTransform2", FixtureKind::Grey12, "+el +sv 1 +pt 2"},
    {"Grey12Predictor5PointTransform4", FixtureKind::Grey12, "+el +sv 5 +pt 4"},
    {"Grey16SignedPredictor1", FixtureKind::Grey16Signed, "+e1"},
    {"Grey16SignedPredictor4", FixtureKind::Grey16Signed, "+el +sv 4"},
    {"Grey16SignedPredictor7", FixtureKind::Grey16Signed, "+el +sv 7"},
    {"Grey16SignedPointTransform3", FixtureKind::Grey16Signed, "+el +sv 6 +pt 3"},
    {"Grey8Predictor1", FixtureKind::Grey8, "+e1"},
    {"Grey8Predictor6", FixtureKind::Grey8, "+el +sv 6"},
    {"Grey8PointTransform1", FixtureKind::Grey8, "+el +sv 2 +pt 1"},
    {"RgbPredictor1", FixtureKind::Rgb8, "+e1"},
    {"RgbPredictor5", FixtureKind::Rgb8, "+el +sv 5"},
    {"RgbPredictor7PointTransform2", FixtureKind::Rgb8, "+el +sv 7 +pt 2"},
};

INSTANTIATE_TEST_SUITE_P(Dcmtk, LosslessFromDcmcjpeg, ::testing::ValuesIn(kDcmcjpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- frames written here: restart intervals, every difference category ----

// Writes lossless frames with one Huffman table in which category k has the
// 5-bit code k, so that any difference (category 16 included) can be coded.
class LosslessWriter {
public:
    struct Shape {
        int precision = 16, columns = 0, rows = 0, components = 1;
        int predictor = 1, pointTransform = 0;
        // Counted in pixels, so 40 with 40 columns restarts at each row and 25 restarts partway
        // through a row.
        int restartInterval = 0;  // pixels; 0: none
    };

    // samples: rows × columns × components, interleaved.
    static std::vector<uint8_t> Write(const Shape& shape, const std::vector<uint16_t>& samples)
    {
        LosslessWriter w;
        const int c = shape.components;
        // Frame header body: precision, rows and columns as big-endian pairs, then the component
        // count.
        std::vector<uint8_t> sof{uint8_t(shape.precision), uint8_t(shape.rows >> 8), uint8_t(shape.rows),
                                 uint8_t(shape.columns >> 8), uint8_t(shape.columns), uint8_t(c)};
        for (int i = 0; i < c; ++i)
            sof.insert(sof.end(), {uint8_t(i + 1), 0x11, 0});
        w.m_out.Segment(0xC3, sof);
        // table[l] for l = 1..16 holds the number of codes of length l; the symbols 0..16 follow
        // in code order.
        std::vector<uint8_t> table(17, 0);
        table[0] = 0x00;  // DC class, table 0
        table[5] = 17;    // seventeen codes of five bits
        for (uint8_t k = 0; k <= 16; ++k)
            table.push_back(k);
        w.m_out.Segment(0xC4, table);
        if (shape.restartInterval > 0)
            w.m_out.Segment(0xDD, {uint8_t(shape.restartInterval >> 8), uint8_t(shape.restartInterval)});
        // Scan header: each component uses DC table 0; the last three bytes are the predictor, 0,
        // and the point transform in the low nibble.
        std::vector<uint8_t> scan{uint8_t(c)};
        for (int i = 0; i < c; ++i)
            scan.insert(scan.end(), {uint8_t(i + 1), 0x00});
        scan.insert(scan.end(), {uint8_t(shape.predictor), 0, uint8_t(shape.pointTransform)});
        w.m_out.Segment(0xDA, scan);
        w.Entropy(shape, samples);
        w.m_out.Marker(0xD9);
        return w.m_out.bytes;
    }

private:
    void Entropy(const Shape& s, const std::vector<uint16_t>& samples)
    {
        const int c = s.components;
        // Samples are coded after the point transform, so predictions and differences work on
        // shifted values.
        const auto at = [&](int y, int x, int k) { return int(samples[(size_t(y) * s.columns + x) * c + k] >> s.pointTransform); };
        int restarts = 0;
        long pixel = 0;
        int intervalStartRow = 0;
        for (int y = 0; y < s.rows; ++y) {
            for (int x = 0; x < s.columns; ++x, ++pixel) {
                // Before each pixel whose index is a multiple of the interval, the byte is padded
                // with ones and RSTn follows, numbered 0 to 7 and then around again.
                if (s.restartInterval > 0 && pixel > 0 && pixel % s.restartInterval == 0) {
                    m_out.PadByte();
                    m_out.Marker(uint8_t(0xD0 + (restarts++ & 7)));
                    // The row where the interval starts is treated as a first row, so predictions
                    // restart from the fixed value and left neighbours.
                    intervalStartRow = y;
                }
                for (int k = 0; k < c; ++k) {
                    const bool firstRow = y == intervalStartRow;
                    int prediction;
                    if (firstRow && x == 0)
                        prediction = 1 << (s.precision - s.pointTransform - 1);
                    else if (firstRow)
                        prediction = at(y, x - 1, k);
                    else if (x == 0)
                        prediction = at(y - 1, x, k);
                    else {
                        // a is the left neighbour, b the one above, d the one above-left; the
                        // default covers predictor 7.
                        const int a = at(y, x - 1, k), b = at(y - 1, x, k), d = at(y - 1, x - 1, k);
                        switch (s.predictor) {
                        case 1: prediction = a; break;
                        case 2: prediction = b; break;
                        case 3: prediction = d; break;
                        case 4: prediction = a + b - d; break;
                        case 5: prediction = a + ((b - d) >> 1); break;
                        case 6: prediction = b + ((a - d) >> 1); break;
                        default: prediction = (a + b) >> 1; break;
                        }
                    }
                    // The difference is taken modulo 65536 and mapped to -32767..32768: sample
                    // 65535 predicted as 0 gives -1, and sample 0 predicted as 32768 stays 32768.
                    int difference = (at(y, x, k) - prediction) & 0xFFFF;
                    if (difference > 32768)
                        difference -= 65536;
                    int category = 0;
                    // Category is the bit length of |difference|, capped at 16: -5 gives 3, and
                    // 32768 gives 16.
                    while (category < 16 && (std::abs(difference) >> category) != 0)
                        ++category;
                    m_out.Bits(uint32_t(category), 5);
                    // Category 16 carries no extra bits; a negative difference is sent as
                    // difference + 2^category - 1, so -5 becomes 2, the bits 010.
                    if (category > 0 && category < 16)
                        m_out.Bits(uint32_t(difference > 0 ? difference : difference + (1 << category) - 1), category);
                }
            }
        }
        // Pads the last entropy byte before the end-of-image marker.
        m_out.PadByte();
    }

    JpegBytesWriter m_out;
};

// A picture with smooth parts, noise and full-range jumps (differences of
// 32768 and more wrap), limited to the precision's range.
std::vector<uint16_t> TestSamples(const LosslessWriter::Shape& s)
{
    std::vector<uint16_t> samples(size_t(s.columns) * s.rows * s.components);
    uint32_t seed = 99;
    const uint32_t top = (1u << s.precision) - 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        // A fixed seed and linear congruential step give the same picture on every run.
        seed = seed * 1664525u + 1013904223u;
        const size_t x = (i / size_t(s.components)) % size_t(s.columns);
        // A ramp along each row (column × 37) with small noise of up to 15 from the seed.
        uint32_t v = uint32_t(x * 37 + i % 7) + ((seed >> 20) & 15);
        // About one sample in eleven is replaced by 0, the maximum or half range, giving the
        // full-range jumps.
        if ((seed >> 8) % 11 == 0) {
            const uint32_t jumps[] = {0, top, (top >> 1) + 1};  // 0 to half range: category 16 at 16 bits
            v = jumps[(seed >> 12) % 3];
        }
        samples[i] = uint16_t(v & top);
    }
    return samples;
}

struct WrittenCase {
    const char* name;
    LosslessWriter::Shape shape;
    // When false, the decoder must answer LeftToDcmtk and the fallback entry must give dcmtk's
    // result.
    bool ours;  // our decoder takes it on (else it is left to dcmtk)
};

class LosslessWritten : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(LosslessWritten, DecodesLikeDcmtk)
{
    const auto& shape = GetParam().shape;
    const auto bytes = LosslessWriter::Write(shape, TestSamples(shape));
    if (GetParam().ours) {
        ExpectOursLikeDcmtk(bytes);
        return;
    }
    Rows ours;
    EXPECT_EQ(DecodeLosslessJpeg(StreamOf(bytes), &Rows::Store, &ours), LosslessOutcome::LeftToDcmtk);
    // Left to dcmtk, the library's entry still gives dcmtk's rows.
    auto stream = StreamOf(bytes);
    Rows delivered;
    const auto reference = DcmtkRows(StreamOf(bytes));
    // The entry returns 1 when rows were delivered and 0 otherwise, so it must match whether dcmtk
    // could decode the stream.
    ASSERT_EQ(DecodeAndDeliverLossless(stream, &Rows::Store, &delivered), reference ? 1 : 0);
    if (reference) {
        EXPECT_EQ(delivered.bytes, reference->bytes);
    }
}

// Fields in order: precision, columns, rows, components, predictor, point transform, restart
// interval in pixels.
const WrittenCase kWrittenCases[] = {
    {"Grey16EveryCategory", {16, 40, 30, 1, 1, 0, 0}, true},
    {"Grey16Predictor7", {16, 40, 30, 1, 7, 0, 0}, true},
    {"Grey16RestartEveryRow", {16, 40, 30, 1, 4, 0, 40}, true},
    {"Grey16RestartEveryThreeRows", {16, 40, 30, 1, 6, 0, 120}, true},
    {"Grey12RestartPointTransform", {12, 33, 17, 1, 5, 2, 66}, true},
    {"Grey2Bits", {2, 16, 9, 1, 2, 0, 0}, true},
    {"Grey8RestartEveryRow", {8, 31, 10, 1, 3, 0, 31}, true},
    {"Rgb16RestartEveryTwoRows", {16, 20, 12, 3, 4, 0, 40}, true},
    {"Rgb8Predictor6", {8, 21, 13, 3, 6, 1, 0}, true},
    {"Grey16RestartWithinRow", {16, 40, 30, 1, 1, 0, 25}, false},
};

INSTANTIATE_TEST_SUITE_P(Written, LosslessWritten, ::testing::ValuesIn(kWrittenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damaged and hostile streams ----

// Each damage leaves the stream to dcmtk (or, when our decoder still takes it
// on, gives dcmtk's rows), and the entry point answers as dcmtk does.
TEST(LosslessJpegDecoder, DamagedStreamsGoAsDcmtkGoes)
{
    // An interval of 80 with 40 columns restarts every two rows, so the stream holds the RST0 that
    // the damages need.
    const LosslessWriter::Shape shape{16, 40, 30, 1, 1, 0, 80};
    const auto good = LosslessWriter::Write(shape, TestSamples(shape));
    // Returns the offset of the first marker after SOI, or 0 when it is absent, which the ASSERT
    // below catches.
    const auto find = [&](uint8_t marker) {
        for (size_t i = 2; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == marker)
                return i;
        return size_t(0);
    };
    const size_t sof = find(0xC3), dht = find(0xC4), sos = find(0xDA), rst = find(0xD0);
    // The entropy data starts after the scan segment, whose length counts its two length bytes but
    // not the marker; so data-3, data-2 and data-1 are the predictor, end of selection and
    // point-transform byte.
    const size_t data = sos + 2 + size_t(good[sos + 2] << 8 | good[sos + 3]);
    ASSERT_TRUE(sof && dht && sos && rst);
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"entropy data cut short", [&](auto& b) { b.erase(b.begin() + long(data) + 40, b.end() - 2); }},
        {"entropy data all ones", [&](auto& b) { std::fill(b.begin() + long(data), b.begin() + long(rst), 0xFE); }},
        {"restart marker renumbered", [&](auto& b) { b[rst + 1] = 0xD3; }},
        {"restart marker dropped", [&](auto& b) { b.erase(b.begin() + long(rst), b.begin() + long(rst) + 2); }},
        {"Huffman table overflowing", [&](auto& b) { b[dht + 5 + 5] = 40; }},
        {"Huffman symbol past 16", [&](auto& b) { b[dht + 5 + 16 + 16] = 200; }},
        {"predictor 0", [&](auto& b) { b[data - 3] = 0; }},
        {"predictor 8", [&](auto& b) { b[data - 3] = 8; }},
        {"point transform past precision", [&](auto& b) { b[data - 1] = 0x0F; }},
        {"scan's end of selection not 0", [&](auto& b) { b[data - 2] = 0xFE; }},
        {"unknown marker before the frame", [&](auto& b) { b.insert(b.begin() + 2, {0xFF, 0x6B, 0x00, 0x02}); }},
        {"unknown marker after the scan", [&](auto& b) { b.insert(b.end() - 2, {0xFF, 0x6B, 0x00, 0x02}); }},
        {"comment after the scan", [&](auto& b) { b.insert(b.end() - 2, {0xFF, 0xFE, 0x00, 0x03, 'x'}); }},
        {"huge dimensions", [&](auto& b) { std::fill(b.begin() + long(sof) + 5, b.begin() + long(sof) + 9, 0xFF); }},
        {"no rows", [&](auto& b) { b[sof + 5] = 0, b[sof + 6] = 0; }},
        {"scan names no frame component", [&](auto& b) { b[sos + 5] = 9; }},
        {"scan uses an undefined table", [&](auto& b) { b[sos + 6] = 0x20; }},
        {"segment length past the end", [&](auto& b) { b[dht + 2] = 0xFF; }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each damage starts from a fresh copy of the good stream, so damages never stack.
        auto bytes = good;
        damage.apply(bytes);
        ExpectDamageGoesAsDcmtkGoes(&DecodeLosslessJpeg, &DecodeAndDeliverLossless, bytes);
    }
}

// A callback that refuses a row ends the frame: no more rows, and dcmtk is not
// asked to decode it again.
TEST(LosslessJpegDecoder, RefusedRowEndsTheFrame)
{
    // Twelve bits, 16×10, no restarts: ten rows, of which only three should be asked for.
    const LosslessWriter::Shape shape{12, 16, 10, 1, 1, 0, 0};
    auto stream = StreamOf(LosslessWriter::Write(shape, TestSamples(shape)));
    int calls = 0;
    const auto refuseThird = [](CodecRowRecord* record, void* context) {
        ++*static_cast<int*>(context);
        return record->rowCounter == 3 ? 0 : 1;
    };
    EXPECT_EQ(DecodeAndDeliverLossless(stream, refuseThird, &calls), 0);
    // Rows 1 to 3 reach the callback and no more; a second decoding by dcmtk would start again at
    // row 1 and raise the count.
    EXPECT_EQ(calls, 3);
}

}  // namespace
