// The window/level mapping: the table, palette windowing, the rendered DIB
// against dcmtk's dcmj2pnm with the same window, and the thread's pause,
// change and resume.

#include "viewer/image/loading/CLutControl.h"

#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/GlobalMemory.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/ImageAttributes.h"
#include "viewer/image/loading/tests/LoadingTestSupport.h"
#include "viewer/image/testing/RecordingViewControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace {

using namespace codec::testing;
using loading_test::DecodeFile;
using loading_test::ImageFromFile;
using platform::testing::PydicomFile;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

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

TEST(CLutControlTableTest, WindowMapsStoredValuesThroughTheTable)
{
    CImageObject image("");
    MakeLoadedTwelveBit(image, 400, 40, -1024, "MONOCHROME2");
    CLutControl lut;
    ASSERT_EQ(lut.BuildLut(&image), 1);
    const uint8_t* table = lut.Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[863], 0);
    EXPECT_EQ(table[1064], 127);  // MulDiv(200, 255, 401)
    EXPECT_EQ(table[1265], 255);
    EXPECT_EQ(table[4095], 255);
    EXPECT_EQ(table[4096], 0);  // beyond the stored range
    for (int i = 865; i < 1264; ++i)
        EXPECT_LE(table[i], table[i + 1]) << i;

    // The same window on MONOCHROME1 is inverted.
    CImageObject inverted("");
    MakeLoadedTwelveBit(inverted, 400, 40, -1024, "MONOCHROME1");
    ASSERT_EQ(lut.BuildLut(&inverted), 1);
    EXPECT_EQ(lut.Table()[0], 255);
    EXPECT_EQ(lut.Table()[4095], 0);
    EXPECT_EQ(lut.Table()[1064], 255 - 127);
}

TEST(CLutControlTableTest, TableIsRebuiltOnlyWhenItsKeyChanges)
{
    CImageObject a(""), b("");
    MakeLoadedTwelveBit(a, 400, 40, -1024, "MONOCHROME2");
    MakeLoadedTwelveBit(b, 400, 40, -1024, "MONOCHROME2");
    CLutControl lut;
    EXPECT_EQ(lut.BuildLut(&a), 1);
    EXPECT_EQ(lut.BuildLut(&b), 0);  // same window, intercept, bits, sign and photometric kind
    b.m_windowCentre = 41;
    EXPECT_EQ(lut.BuildLut(&b), 1);
    EXPECT_EQ(b.m_appliedCentre, 41);
    b.m_pixelRepresentation = 1;
    EXPECT_EQ(lut.BuildLut(&b), 1);
    SetRescaleSlope(&b, 2.0);
    EXPECT_EQ(lut.BuildLut(&b), 1);
    SetRescaleSlope(&b, 1.0);
}

TEST(CLutControlTableTest, RescaleSlopeAndSignAreHonoured)
{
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
        EXPECT_EQ(lut.Table()[c.below], 0);
        EXPECT_NEAR(lut.Table()[c.centreSample], 127, 1);
        EXPECT_EQ(lut.Table()[c.above], 255);
        SetRescaleSlope(&image, 1.0);
    }
}

TEST(CLutControlTableTest, EightBitGreyIsWindowedThroughItsPalette)
{
    struct Case {
        int width, centre;
        int storedWidth;
        int lo, hi;  // palette entries at 0 up to lo, 255 from hi
    };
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
        if (c.lo > 0) {
            EXPECT_EQ(palette[4 * (c.lo - 1)], 0);
        }
        if (c.hi < 256) {
            EXPECT_EQ(palette[4 * c.hi], 255);
        }
        EXPECT_EQ(palette[4 * 255 + 1], palette[4 * 255]);  // grey: blue = green = red
        for (int i = 1; i < 256; ++i)
            EXPECT_GE(palette[4 * i], palette[4 * (i - 1)]);
    }
}

TEST(CLutControlTableTest, ThreeSampleImagesOverEightBitsAreMappedPerSample)
{
    const std::string path = PydicomFile("SC_rgb_rle_16bit.dcm");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "pydicom's sample files are not installed";
    auto image = ImageFromFile(path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(DecodeFile(*image, 0));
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

// ---- against dcmtk's rendering ----

struct RenderCase {
    const char* file;
    int centre, width;
};

class WindowAgainstDcmtkTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(WindowAgainstDcmtkTest, WithinOneOfDcmj2pnm)
{
    const RenderCase& c = GetParam();
    const std::string path = PydicomFile(c.file);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "pydicom's sample files are not installed";
    const std::string folder = platform::testing::MakeTempFolder();
    const std::string pgm = folder + "/reference.pgm";
    ASSERT_TRUE(RunCommand("dcmj2pnm -q +Ww " + std::to_string(c.centre) + " " + std::to_string(c.width) +
                           " +op " + ShellQuote(path) + " " + ShellQuote(pgm)));
    auto bytes = ReadWholeFile(pgm);
    ASSERT_TRUE(bytes);
    int columns = 0, rows = 0, maximum = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(bytes->data()), "P5 %d %d %d%n", &columns, &rows, &maximum,
                          &consumed),
              3);
    const uint8_t* reference = bytes->data() + consumed + 1;
    for (int turns : {0, 3}) {
        auto image = ImageFromFile(path);
        ASSERT_TRUE(image);
        image->SetQuarterTurns(turns);
        ASSERT_TRUE(DecodeFile(*image, 0));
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
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Pydicom, WindowAgainstDcmtkTest,
                         ::testing::Values(RenderCase{"CT_small.dcm", 40, 1600}, RenderCase{"CT_small.dcm", 200, 1000},
                                           RenderCase{"MR_small.dcm", 600, 1200}));

}  // namespace
