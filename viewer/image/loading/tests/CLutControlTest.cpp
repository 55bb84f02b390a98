// The window/level mapping: the table, the vector mapping against the table,
// palette windowing, the rendered DIB against dcmtk's dcmj2pnm with the same
// window, and the thread's pause, change and resume.

#include "viewer/image/loading/CLutControl.h"

#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/DrawUtil.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/ImageAttributes.h"
#include "viewer/image/loading/WindowMapping.h"
#include "viewer/image/loading/tests/LoadingTestSupport.h"
#include "viewer/image/testing/RecordingViewControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <set>
#include <vector>

namespace {

using namespace codec::testing;
using loading_test::DecodeFile;
using loading_test::ImageFromFile;
using platform::testing::PydicomFile;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// Gives the image the attributes of a 12-bit unsigned grey frame held in 16-bit words, with high
// bit 11, and the given window and rescale intercept, then marks it loaded; the tests call
// BuildLut on it straight after, with no pixel data.
void MakeLoadedTwelveBit(CImageObject& image, int width, int centre, int intercept, const char* photometric)
{
    image.m_samplesPerPixel = 1;
    image.m_bitsAllocated = 16;
    image.m_bitsStored = 12;
    image.m_highBit = 11;
    image.m_pixelRepresentation = 0;
    image.m_photometric = photometric;
    image.m_rescaleIntercept = intercept;
    image.m_windowWidth = width;
    image.m_windowCentre = centre;
    image.SetFlags(kImageLoaded);
}

// With intercept -1024 the value is stored - 1024, so the window 40 ± 200 covers values -160 ..
// 240, which are stored samples 864 .. 1264. That is a ramp 401 samples wide whose centre, stored
// 1064, is 200 steps in.
TEST(CLutControlTableTest, WindowMapsStoredValuesThroughTheTable)
{
    CImageObject image("");
    MakeLoadedTwelveBit(image, 400, 40, -1024, "MONOCHROME2");
    CLutControl lut;
    ASSERT_EQ(lut.BuildLut(&image), 1);
    const uint8_t* table = lut.Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table[0], 0);
    // Stored 863 is the last sample below the ramp, so it maps to 0 just as stored 0 does.
    EXPECT_EQ(table[863], 0);
    EXPECT_EQ(table[1064], 127);  // MulDiv(200, 255, 401)
    EXPECT_EQ(table[1265], 255);
    EXPECT_EQ(table[4095], 255);
    // The table has entries past the 12 stored bits, and they are expected to read 0.
    EXPECT_EQ(table[4096], 0);  // beyond the stored range
    // Across the ramp no entry may fall below the one before it.
    for (int i = 865; i < 1264; ++i)
        EXPECT_LE(table[i], table[i + 1]) << i;

    // The same window on MONOCHROME1 is inverted.
    CImageObject inverted("");
    // The same numbers with MONOCHROME1 turn each entry into 255 minus its MONOCHROME2 value, so
    // the centre reads 128.
    MakeLoadedTwelveBit(inverted, 400, 40, -1024, "MONOCHROME1");
    ASSERT_EQ(lut.BuildLut(&inverted), 1);
    EXPECT_EQ(lut.Table()[0], 255);
    EXPECT_EQ(lut.Table()[4095], 0);
    EXPECT_EQ(lut.Table()[1064], 255 - 127);
}

// BuildLut returns 1 when it builds a new table and 0 when the one it holds already matches the
// image; the checks below change one part of the key at a time.
TEST(CLutControlTableTest, TableIsRebuiltOnlyWhenItsKeyChanges)
{
    CImageObject a(""), b("");
    MakeLoadedTwelveBit(a, 400, 40, -1024, "MONOCHROME2");
    MakeLoadedTwelveBit(b, 400, 40, -1024, "MONOCHROME2");
    CLutControl lut;
    EXPECT_EQ(lut.BuildLut(&a), 1);
    EXPECT_EQ(lut.BuildLut(&b), 0);  // same window, intercept, bits, sign and photometric kind
    // A change of one in the centre is enough to force a rebuild, and the centre used is recorded
    // in m_appliedCentre.
    b.m_windowCentre = 41;
    EXPECT_EQ(lut.BuildLut(&b), 1);
    EXPECT_EQ(b.m_appliedCentre, 41);
    // Switching to signed samples changes the key even though the window stays the same.
    b.m_pixelRepresentation = 1;
    EXPECT_EQ(lut.BuildLut(&b), 1);
    // The rescale slope is part of the key too. Every test here that sets a slope other than 1.0
    // puts 1.0 back afterwards.
    SetRescaleSlope(&b, 2.0);
    EXPECT_EQ(lut.BuildLut(&b), 1);
    SetRescaleSlope(&b, 1.0);
}

TEST(CLutControlTableTest, RescaleSlopeAndSignAreHonoured)
{
    // Each case gives three stored samples: the last one that maps to 0, the one at the window
    // centre and the first one that maps to 255.
    struct Case {
        const char* name;
        int representation;
        double slope;
        int intercept, width, centre;
        int below, centreSample, above;  // stored samples: last at 0, at the centre, first at 255
    };
    const Case cases[] = {
        // value = stored × 2 − 1000: the window 0 ± 200 covers stored 400 .. 600.
        {"slope 2", 0, 2.0, -1000, 400, 0, 399, 500, 601},
        // signed 12-bit, stored offset by 2048: value 0 is sample 2048.
        {"signed", 1, 1.0, 0, 400, 0, 1847, 2048, 2249},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject image("");
        MakeLoadedTwelveBit(image, c.width, c.centre, c.intercept, "MONOCHROME2");
        image.m_pixelRepresentation = uint16_t(c.representation);
        SetRescaleSlope(&image, c.slope);
        CLutControl lut;
        ASSERT_EQ(lut.BuildLut(&image), 1);
        // For slope 2 the ramp runs over stored 400 .. 600, and the centre, 500, is 100 steps in.
        // The centre is allowed one either side of 127 rather than pinned to an exact rounding.
        EXPECT_EQ(lut.Table()[c.below], 0);
        EXPECT_NEAR(lut.Table()[c.centreSample], 127, 1);
        EXPECT_EQ(lut.Table()[c.above], 255);
        SetRescaleSlope(&image, 1.0);
    }
}

// An 8-bit grey image is windowed through the 256-entry palette of its display DIB. ApplyWindow
// writes back the width it used: 0 becomes 1, 1000 becomes 256 and 100 stays 100.
TEST(CLutControlTableTest, EightBitGreyIsWindowedThroughItsPalette)
{
    struct Case {
        int width, centre;
        int storedWidth;
        int lo, hi;  // palette entries at 0 up to lo, 255 from hi
    };
    // Width 100 at centre 100 leaves entries 0 .. 49 black and 151 .. 255 white. Width 0 at centre
    // 128 is checked as black at entry 127 and white at entry 129.
    const Case cases[] = {{0, 128, 1, 128, 129}, {1000, 128, 256, 0, 256}, {100, 100, 100, 50, 151}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        CImageObject image("");
        image.m_samplesPerPixel = 1;
        image.m_bitsAllocated = 8;
        image.m_bitsStored = 8;
        image.m_rows = image.m_columns = 4;
        image.m_windowWidth = c.width;
        image.m_windowCentre = c.centre;
        image.SetFlags(kImageLoaded);
        image.m_decodedWidth = image.m_decodedHeight = 4;
        // Room for the 40-byte header, 256 four-byte palette entries and 4 × 4 one-byte pixels,
        // whose rows need no padding.
        image.m_displayDib = platform::GlobalMemory::Alloc(40 + 1024 + 16);
        {
            platform::LockedMemory dib = platform::GlobalMemory::Lock(image.m_displayDib);
            platform::BitmapInfoHeader header;
            header.biWidth = header.biHeight = 4;
            header.biBitCount = 8;
            std::memcpy(dib.Data(), &header, 40);
        }
        CLutControl lut;
        EXPECT_EQ(lut.ApplyWindow(&image), 1);
        EXPECT_EQ(image.m_windowWidth, c.storedWidth);
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image.m_displayDib);
        const uint8_t* palette = dib.Data() + 40;
        // A lo of 0 or a hi of 256 means the window reaches past that end of the palette, so there
        // is no black or white entry to check there.
        if (c.lo > 0) {
            EXPECT_EQ(palette[4 * (c.lo - 1)], 0);
        }
        if (c.hi < 256) {
            EXPECT_EQ(palette[4 * c.hi], 255);
        }
        EXPECT_EQ(palette[4 * 255 + 1], palette[4 * 255]);  // grey: blue = green = red
        // The first byte of each entry may not fall below that of the entry before it.
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(palette[4 * i], palette[4 * (i - 1)]);
    }
}

// A three-sample image with 16-bit samples goes through the same table as grey, sample by sample.
// Each output byte must equal the table entry of the decoded sample at the same index.
TEST(CLutControlTableTest, ThreeSampleImagesOverEightBitsAreMappedPerSample)
{
    const std::string path = PydicomFile("SC_rgb_rle_16bit.dcm");
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing: scripts/install-deps installs python3-pydicom";
    auto image = ImageFromFile(path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(DecodeFile(*image, 0));
    // The window 30000 ± 20000 covers values 10000 .. 50000.
    image->m_windowWidth = 40000;
    image->m_windowCentre = 30000;
    CLutControl lut;
    ASSERT_EQ(lut.ApplyNow(image.get()), 1);
    auto raw = loading_test::DecodedPixels(*image);
    auto dib = loading_test::DibPixels(*image);
    ASSERT_TRUE(raw && dib);
    ASSERT_EQ(raw->values.size(), dib->values.size());
    std::set<uint16_t> seen;
    for (size_t i = 0; i < raw->values.size(); ++i) {
        ASSERT_EQ(dib->values[i], lut.Table()[raw->values[i]]) << i;
        seen.insert(dib->values[i]);
    }
    EXPECT_GT(seen.size(), 2u);  // a picture, not a black or flat one
}

// ---- the vector mapping against the table ----

using window_mapping::Kernel;
using window_mapping::KernelFits;
using window_mapping::MapSamples;
using window_mapping::WindowRamp;

// Every vector kernel the tests try. KernelFits decides whether a given kernel can map a given
// ramp, and a kernel that cannot is skipped.
constexpr Kernel kKernels[] = {Kernel::Sse2Single, Kernel::Sse2Double, Kernel::Avx2Single, Kernel::Avx512Single};

// Labels a kernel in SCOPED_TRACE output.
const char* KernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Sse2Single: return "SSE2 single";
    case Kernel::Sse2Double: return "SSE2 double";
    case Kernel::Avx2Single: return "AVX2 single";
    case Kernel::Avx512Single: return "AVX-512 single";
    }
    return "?";
}

struct WindowCase {
    const char* name;
    int bitsStored, representation;
    double slope;
    int intercept, width, centre;
    const char* photometric;
};

// Windows over the kinds of image the viewer meets, and the edges of the ramp:
// one sample wide, wider than single precision covers, all 65,536 samples, wholly
// below or above the stored range, a negative width, fractional slopes.
const WindowCase kWindowCases[] = {
    {"CT 12-bit soft tissue", 12, 0, 1.0, -1024, 400, 40, "MONOCHROME2"},
    {"CT 12-bit inverted", 12, 0, 1.0, -1024, 400, 40, "MONOCHROME1"},
    {"CT 12-bit bone", 12, 0, 1.0, -1024, 2000, 500, "MONOCHROME2"},
    {"8 bits stored in 16", 8, 0, 1.0, 0, 100, 60, "MONOCHROME2"},
    {"10-bit inverted", 10, 0, 1.0, 0, 512, 700, "MONOCHROME1"},
    {"14-bit radiograph", 14, 0, 1.0, 0, 8000, 9000, "MONOCHROME1"},
    {"15-bit signed", 15, 1, 1.0, 0, 3000, -200, "MONOCHROME2"},
    {"16-bit signed wide", 16, 1, 1.0, 0, 40000, 0, "MONOCHROME2"},
    {"16-bit whole range", 16, 0, 1.0, 0, 65536, 32768, "MONOCHROME2"},
    {"16-bit whole range inverted", 16, 0, 1.0, 0, 70000, 32768, "MONOCHROME1"},
    {"last single-precision span", 16, 0, 1.0, 0, 8190, 20000, "MONOCHROME2"},
    {"first double-precision span", 16, 0, 1.0, 0, 8192, 20000, "MONOCHROME2"},
    {"one sample wide", 12, 0, 1.0, 0, 1, 2000, "MONOCHROME2"},
    {"width 0", 12, 0, 1.0, 0, 0, 2000, "MONOCHROME1"},
    {"negative width", 12, 0, 1.0, 0, -300, 2000, "MONOCHROME2"},
    {"below the stored range", 12, 0, 1.0, 0, 400, -5000, "MONOCHROME2"},
    {"below the stored range inverted", 12, 0, 1.0, 0, 400, -5000, "MONOCHROME1"},
    {"above the stored range", 12, 0, 1.0, 0, 400, 9000, "MONOCHROME2"},
    {"slope 2.5", 12, 0, 2.5, -1000, 1500, 300, "MONOCHROME2"},
    {"slope 0.25", 16, 0, 0.25, -100, 900, 200, "MONOCHROME1"},
    {"slope 0.5 signed", 16, 1, 0.5, 0, 6000, 1000, "MONOCHROME2"},
    {"vanishing slope", 12, 0, 1e-300, 0, 400, 40, "MONOCHROME2"},
    {"vanishing slope, window below", 12, 0, 1e-300, 1000, 400, 40, "MONOCHROME1"},
};

// Sets up a loaded grey image from a WindowCase, with the high bit at bitsStored - 1. The slope
// goes through SetRescaleSlope, and callers reset it to 1.0 once the table is built.
void MakeLoaded(CImageObject& image, const WindowCase& c)
{
    image.m_samplesPerPixel = 1;
    image.m_bitsAllocated = 16;
    image.m_bitsStored = uint16_t(c.bitsStored);
    image.m_highBit = uint16_t(c.bitsStored - 1);
    image.m_pixelRepresentation = uint16_t(c.representation);
    image.m_photometric = c.photometric;
    image.m_rescaleIntercept = c.intercept;
    image.m_windowWidth = c.width;
    image.m_windowCentre = c.centre;
    SetRescaleSlope(&image, c.slope);
    image.SetFlags(kImageLoaded);
}

// Every 16-bit sample is mapped by each kernel that fits the case's ramp. Each output byte must
// equal the table's entry for that sample, for every window in kWindowCases.
TEST(WindowMappingTest, EveryKernelGivesTheTablesByteForEverySample)
{
    std::vector<uint16_t> samples(65536);
    std::iota(samples.begin(), samples.end(), uint16_t(0));
    std::vector<uint8_t> mapped(samples.size());
    for (const auto& c : kWindowCases) {
        SCOPED_TRACE(c.name);
        CImageObject image("");
        MakeLoaded(image, c);
        CLutControl lut;
        ASSERT_EQ(lut.BuildLut(&image), 1);
        // The slope can go back to 1.0 at this point, because the kernels below work from
        // lut.Ramp() and not from the image.
        SetRescaleSlope(&image, 1.0);
        const uint8_t* table = lut.Table();
        int kernelsRun = 0;
        for (Kernel kernel : kKernels) {
            if (!KernelFits(kernel, lut.Ramp()))
                continue;
            SCOPED_TRACE(KernelName(kernel));
            ++kernelsRun;
            // The output is first filled with 0x5A, so a byte a kernel leaves unwritten shows as a
            // mismatch wherever the table entry is not 0x5A.
            std::fill(mapped.begin(), mapped.end(), uint8_t(0x5A));
            MapSamples(kernel, lut.Ramp(), samples.data(), mapped.data(), samples.size());
            int wrong = 0;
            // Only the first three mismatches are reported, but the count includes all of them.
            for (size_t i = 0; i < samples.size(); ++i)
                if (mapped[i] != table[i] && ++wrong <= 3)
                    ADD_FAILURE() << "sample " << i << ": " << int(mapped[i]) << ", table " << int(table[i]);
            EXPECT_EQ(wrong, 0);
        }
        // At least one kernel must fit each ramp, or the case would check nothing.
        EXPECT_GE(kernelsRun, 1);
    }
}

// Each single-precision kernel maps ramps from sample 0 at every width from 1 to
// kSinglePrecisionSpan, and must match MulDiv exactly. For width 401, sample 200 gives 200 × 255 /
// 401 = 127.18, so 127.
TEST(WindowMappingTest, SinglePrecisionIsExactForEveryRampWidthItTakes)
{
    // The arithmetic depends on the ramp's width only (the start is subtracted
    // exactly), so every width up to the limit is every ramp single precision maps.
    std::vector<uint16_t> samples(window_mapping::kSinglePrecisionSpan + 2);
    std::iota(samples.begin(), samples.end(), uint16_t(0));
    std::vector<uint8_t> mapped(samples.size());
    for (Kernel kernel : {Kernel::Sse2Single, Kernel::Avx2Single, Kernel::Avx512Single}) {
        // The smallest ramp is used only to ask whether this processor runs the kernel at all.
        if (!KernelFits(kernel, WindowRamp{0, 0, 16, false}))
            continue;  // not on this processor
        SCOPED_TRACE(KernelName(kernel));
        int wrong = 0;
        for (int64_t span = 1; span <= window_mapping::kSinglePrecisionSpan; ++span) {
            const WindowRamp ramp{0, span - 1, 16, false};
            ASSERT_TRUE(KernelFits(kernel, ramp));
            const size_t count = size_t(span) + 2;  // through the ramp and past its top
            MapSamples(kernel, ramp, samples.data(), mapped.data(), count);
            for (size_t i = 0; i < count; ++i) {
                // The ramp's own top sample, span - 1, expects MulDiv(span - 1, 255, span) rather
                // than 255; only samples past the top expect 255.
                const int expected = int64_t(i) > span - 1 ? 255 : MulDiv(int(i), 255, int(span));
                if (mapped[i] != expected && ++wrong <= 3)
                    ADD_FAILURE() << "width " << span << " sample " << i << ": " << int(mapped[i]) << ", not "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Width kSinglePrecisionSpan + 1 is refused, so the loop above covers exactly the widths
    // single precision accepts.
    EXPECT_FALSE(KernelFits(Kernel::Sse2Single, WindowRamp{0, window_mapping::kSinglePrecisionSpan, 16, false}));
}

// ApplyNow renders the raw 16-bit frame into an 8-bit DIB with a palette, turned by zero to three
// quarter turns. Every source pixel must land at its turned place as the table's byte for its
// sample.
TEST(WindowMappingTest, RenderedDibHoldsTheTablesBytesAtEveryQuarterTurn)
{
    // An odd-sized frame (rows padded, row ends off the vector width) holding
    // every 16-bit value, scattered.
    constexpr size_t W = 301, H = 219;
    // The soft-tissue window, its MONOCHROME1 inversion and the wide 16-bit signed window.
    const WindowCase windows[] = {kWindowCases[0], kWindowCases[1], kWindowCases[7]};
    for (const auto& c : windows) {
        for (int turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(std::string(c.name) + ", turns " + std::to_string(turns));
            CImageObject image("");
            MakeLoaded(image, c);
            image.SetQuarterTurns(turns);
            image.m_rows = uint16_t(H);
            image.m_columns = uint16_t(W);
            image.m_decodedWidth = int(W);
            image.m_decodedHeight = int(H);
            image.m_rawBuffer = platform::GlobalMemory::Alloc(W * H * 2);
            std::vector<uint16_t> source(W * H);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = uint16_t(i * 40503u);
            {
                platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
                ASSERT_TRUE(raw);
                std::memcpy(raw.Data(), source.data(), source.size() * 2);
            }
            CLutControl lut;
            ASSERT_EQ(lut.ApplyNow(&image), 1);
            SetRescaleSlope(&image, 1.0);
            const uint8_t* table = lut.Table();
            platform::LockedMemory dib = platform::GlobalMemory::Lock(image.m_displayDib);
            ASSERT_TRUE(dib);
            platform::BitmapInfoHeader header;
            std::memcpy(&header, dib.Data(), 40);
            // Odd turns swap the DIB's width and height, so a turned 301 × 219 frame is 219 wide
            // and 301 high.
            const bool sideways = turns % 2 == 1;
            ASSERT_EQ(header.biWidth, int32_t(sideways ? H : W));
            ASSERT_EQ(header.biHeight, int32_t(sideways ? W : H));
            // DIB rows are padded to a multiple of four bytes, so 301 columns take 304 bytes and
            // 219 columns take 220.
            const size_t stride = (size_t(header.biWidth) + 3) / 4 * 4;
            // The pixels follow the 40-byte header and the 1024-byte palette.
            const uint8_t* bits = dib.Data() + 40 + 1024;
            int wrong = 0;
            for (size_t y = 0; y < H; ++y)
                for (size_t x = 0; x < W; ++x) {
                    // Where the display picture keeps source pixel (x, y): bottom-up
                    // rows, turned counter-clockwise.
                    size_t row = 0, column = 0;
                    switch (turns) {
                    case 0: row = H - 1 - y, column = x; break;
                    // After one quarter turn, source column x becomes DIB row x counted from the
                    // bottom, and source row y becomes DIB column y.
                    case 1: row = x, column = y; break;
                    case 2: row = y, column = W - 1 - x; break;
                    case 3: row = W - 1 - x, column = H - 1 - y; break;
                    }
                    const uint8_t got = bits[row * stride + column];
                    const uint8_t expected = table[source[y * W + x]];
                    if (got != expected && ++wrong <= 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got) << ", table " << int(expected);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// ---- against dcmtk's rendering ----

struct RenderCase {
    const char* file;
    int centre, width;
};

class WindowAgainstDcmtkTest : public ::testing::TestWithParam<RenderCase> {};

// dcmj2pnm renders the same frame with the same window to an 8-bit binary PGM. The viewer's DIB
// may differ from it by at most one at any pixel, both unturned and after three quarter turns.
TEST_P(WindowAgainstDcmtkTest, WithinOneOfDcmj2pnm)
{
    const RenderCase& c = GetParam();
    const std::string path = PydicomFile(c.file);
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing: scripts/install-deps installs python3-pydicom";
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string pgm = folder + "/reference.pgm";
    ASSERT_TRUE(RunCommand("dcmj2pnm -q +Ww " + std::to_string(c.centre) + " " + std::to_string(c.width) +
                           " +op " + ShellQuote(path) + " " + ShellQuote(pgm)));
    auto bytes = ReadWholeFile(pgm);
    ASSERT_TRUE(bytes);
    int columns = 0, rows = 0, maximum = 0, consumed = 0;
    // Reads the P5 header's width, height and maximum value; %n gives the number of bytes read so
    // far, and the single whitespace byte after the maximum is skipped next.
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(bytes->data()), "P5 %d %d %d%n", &columns, &rows, &maximum,
                          &consumed),
              3);
    const uint8_t* reference = bytes->data() + consumed + 1;
    // Even after three turns the sizes must match the unturned reference, so the comparison
    // expects DibPixels to return the pixels in source order.
    for (int turns : {0, 3}) {
        auto image = ImageFromFile(path);
        ASSERT_TRUE(image);
        image->SetQuarterTurns(turns);
        ASSERT_TRUE(DecodeFile(*image, 0));
        // The window is set after DecodeFile, so it is the one in force when ApplyNow runs.
        image->m_windowCentre = c.centre;
        image->m_windowWidth = c.width;
        CLutControl lut;
        ASSERT_EQ(lut.ApplyNow(image.get()), 1);
        auto rendered = loading_test::DibPixels(*image);
        ASSERT_TRUE(rendered);
        ASSERT_EQ(rendered->columns, columns);
        ASSERT_EQ(rendered->rows, rows);
        int worst = 0;
        for (size_t i = 0; i < size_t(columns) * size_t(rows); ++i)
            worst = std::max(worst, std::abs(int(rendered->values[i]) - int(reference[i])));
        EXPECT_LE(worst, 1) << "turns " << turns;
    }
}

// Two windows over the small CT file and one over the small MR file from pydicom's test data.
INSTANTIATE_TEST_SUITE_P(Pydicom, WindowAgainstDcmtkTest,
                         ::testing::Values(RenderCase{"CT_small.dcm", 40, 1600}, RenderCase{"CT_small.dcm", 200, 1000},
                                           RenderCase{"MR_small.dcm", 600, 1200}));

}  // namespace

// One thread renders picture after picture with their own windows, the table
// left for the ramp alone: the table it gives out afterwards is always the one
// of the last window, read off the picture it rendered.
TEST(WindowMappingTest, TableFollowsTheLastWindowAfterRampOnlyRendering)
{
    // With 64 columns the rows need no padding, so DIB row r starts at byte r × 64.
    constexpr size_t W = 64, H = 48;
    // One CLutControl serves every picture, so after each ApplyNow its table must match the
    // current window and not an earlier picture's.
    CLutControl lut;
    // The sequence changes the window, then the photometric kind, then returns to the first
    // window, so a stale table would show at each step.
    const WindowCase windows[] = {kWindowCases[0], kWindowCases[2], kWindowCases[1], kWindowCases[0]};
    for (size_t k = 0; k < std::size(windows); ++k) {
        const WindowCase& c = windows[k];
        SCOPED_TRACE(std::string(c.name) + ", picture " + std::to_string(k));
        CImageObject image("");
        MakeLoaded(image, c);
        image.m_rows = uint16_t(H);
        image.m_columns = uint16_t(W);
        image.m_decodedWidth = int(W);
        image.m_decodedHeight = int(H);
        image.m_rawBuffer = platform::GlobalMemory::Alloc(W * H * 2);
        std::vector<uint16_t> source(W * H);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint16_t(i * 1361u % 4096u);
        {
            platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
            ASSERT_TRUE(raw);
            std::memcpy(raw.Data(), source.data(), source.size() * 2);
        }
        ASSERT_EQ(lut.ApplyNow(&image), 1);
        CLutControl fresh;
        // A fresh CLutControl builds the reference table for the same image, and all 65536 entries
        // must be identical.
        ASSERT_EQ(fresh.BuildLut(&image), 1);
        ASSERT_TRUE(lut.Table() && fresh.Table());
        EXPECT_EQ(std::memcmp(lut.Table(), fresh.Table(), 65536), 0);
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image.m_displayDib);
        ASSERT_TRUE(dib);
        const uint8_t* bits = dib.Data() + 40 + 1024;
        int wrong = 0;
        for (size_t y = 0; y < H; ++y)
            for (size_t x = 0; x < W; ++x)
                wrong += bits[(H - 1 - y) * W + x] != lut.Table()[source[y * W + x]];
        EXPECT_EQ(wrong, 0);
    }
}
