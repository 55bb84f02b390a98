// Frame decoding checked against dcmtk's own decoding of the same files: every
// compressed variant dcmtk makes, pydicom's sample files, all four quarter turns.

#include "viewer/image/loading/FrameDecoder.h"

#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/loading/tests/LoadingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace codec::testing;
using loading_test::DecodedPixels;
using loading_test::DecodeFile;
using loading_test::ImageFromFile;
using platform::testing::PydicomFile;

// Fixture shared by every test here: each test gets its own temporary folder, and the program
// folder is put back to its default after each test.
class FrameDecoderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT ends a test early, so a test that points the program folder at
        // a folder without the codec library cannot leave later tests pointing there.
        platform::SetProgramFolder(std::nullopt);
    }
    // Declared before m_folder on purpose: members are initialised in declaration order, so the
    // folder exists before its path is copied.
    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

// What the decoder must hold for dcmtk's samples: one-sample raw data brought
// down from the high bit and offset when signed.
Pixels Normalised(Pixels reference, const CImageObject& image)
{
    // Only one-sample 16-bit data is brought down; 8-bit and multi-sample references are compared
    // as dcmtk gives them.
    if (reference.bitsAllocated != 16 || reference.samples != 1)
        return reference;
    // shift is the position of the lowest stored bit, for example 12 bits stored with high bit 15
    // gives shift 4, and with high bit 11 gives shift 0.
    const int stored = image.m_bitsStored, shift = image.m_highBit - image.m_bitsStored + 1;
    // For 12 bits stored, mask is 0xFFF and sign is 0x800; for 16 bits the unsigned shift still
    // gives mask 0xFFFF.
    const uint32_t mask = (1u << stored) - 1, sign = 1u << (stored - 1);
    for (auto& v : reference.values) {
        uint32_t s = (uint32_t(v) >> shift) & mask;
        // Flipping the sign bit turns two's complement into offset form: 12-bit -2048 (0x800)
        // becomes 0, 0 becomes 2048 and 2047 (0x7FF) becomes 4095.
        v = uint16_t(image.m_pixelRepresentation ? s ^ sign : s);
    }
    return reference;
}

// Cuts one frame out of a multi-frame Pixels: the copy keeps columns, rows and samples, and values
// becomes the frame's slice; frame must lie within all.frames.
Pixels FrameOf(const Pixels& all, int frame)
{
    Pixels p = all;
    // Values per frame. For 61 columns, 47 rows and one sample that is 2867, so frame 2 is values
    // [5734, 8601).
    const size_t n = size_t(all.columns) * size_t(all.rows) * size_t(all.samples);
    p.frames = 1;
    p.values.assign(all.values.begin() + long(n * size_t(frame)), all.values.begin() + long(n * size_t(frame + 1)));
    return p;
}

// ---- every variant dcmtk makes, in all four turns ----

struct VariantCase {
    const char* name;
    FixtureKind kind;
    const char* tool;  // empty: the native source itself
    // Options handed to the tool named above; ignored when no tool is given.
    const char* arguments;
    // Largest difference allowed between any decoded sample and dcmtk's: 0 for lossless and native
    // data, 1 where the kVariants table allows rounding after lossy coding.
    int tolerance;
};

// Parameterised form of the fixture: each VariantCase runs as its own test with its own temporary
// folder.
class DcmtkVariantTest : public FrameDecoderTest, public ::testing::WithParamInterface<VariantCase> {};

// Builds a source image, optionally has a dcmtk tool compress it, takes dcmtk's own decoding as
// the reference, then decodes the file itself once per quarter turn and compares.
TEST_P(DcmtkVariantTest, DecodesLikeDcmtkInEveryTurn)
{
    const VariantCase& c = GetParam();
    auto source = MakeSourceImage(c.kind, m_folder, "source");
    ASSERT_TRUE(source);
    std::string file = source->path;
    // A tool name that is not empty means the compressed file replaces the native source as the
    // file under test.
    if (*c.tool) {
        auto compressed = Compress(c.tool, c.arguments, source->path, m_folder + "/compressed.dcm");
        ASSERT_TRUE(compressed);
        file = *compressed;
    }
    // The reference does not depend on the turn, so it is made once before the loop.
    auto reference = ReferencePixels(file, m_folder);
    ASSERT_TRUE(reference);
    for (int turns = 0; turns < 4; ++turns) {
        // The image is loaded again for every turn, so each SetQuarterTurns starts from a freshly
        // read object and not one already turned.
        auto image = ImageFromFile(file);
        ASSERT_TRUE(image);
        image->SetQuarterTurns(turns);
        ASSERT_TRUE(DecodeFile(*image, 0)) << "turns " << turns;
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        // The comparison must give a non-negative result as well as one within tolerance, so a
        // negative result counts as a failure.
        const int difference = MaxDifference(*decoded, Normalised(*reference, *image));
        EXPECT_GE(difference, 0) << "turns " << turns;
        EXPECT_LE(difference, c.tolerance) << "turns " << turns;
        // Only images of at most 8 allocated bits go through all four turns; deeper ones are
        // checked at turn 0 only.
        if (image->m_bitsAllocated > 8)
            break;  // the raw buffer is never turned
    }
}

// Grey12, Grey16Signed, Grey8 and RGB sources, native and through dcmcjpeg and dcmcrle; every case
// whose name ends in EmptyTable passes "-ot", and those with Fragments pass "+fs 1".
const VariantCase kVariants[] = {
    {"Grey12Native", FixtureKind::Grey12, "", "", 0},
    {"Grey12Lossless", FixtureKind::Grey12, "dcmcjpeg", "+e1", 0},
    {"Grey12LosslessEmptyTable", FixtureKind::Grey12, "dcmcjpeg", "+e1 -ot", 0},
    {"Grey12LosslessFragments", FixtureKind::Grey12, "dcmcjpeg", "+e1 +fs 1", 0},
    {"Grey12LosslessFragmentsEmptyTable", FixtureKind::Grey12, "dcmcjpeg", "+e1 +fs 1 -ot", 0},
    {"Grey12Baseline", FixtureKind::Grey12, "dcmcjpeg", "+eb", 1},
    {"Grey12Extended", FixtureKind::Grey12, "dcmcjpeg", "+ee", 0},
    {"Grey12ExtendedFragmentsEmptyTable", FixtureKind::Grey12, "dcmcjpeg", "+ee +fs 1 -ot", 0},
    {"Grey12Rle", FixtureKind::Grey12, "dcmcrle", "", 0},
    {"Grey12RleFragmentsEmptyTable", FixtureKind::Grey12, "dcmcrle", "+fs 1 -ot", 0},
    {"Grey16SignedLossless", FixtureKind::Grey16Signed, "dcmcjpeg", "+e1", 0},
    {"Grey8Native", FixtureKind::Grey8, "", "", 0},
    {"Grey8Lossless", FixtureKind::Grey8, "dcmcjpeg", "+e1 -ot", 0},
    {"Grey8Baseline", FixtureKind::Grey8, "dcmcjpeg", "+eb +fs 1", 1},
    {"Grey8Extended", FixtureKind::Grey8, "dcmcjpeg", "+ee", 1},
    {"Grey8Rle", FixtureKind::Grey8, "dcmcrle", "", 0},
    {"RgbNative", FixtureKind::Rgb8, "", "", 0},
    {"RgbLossless", FixtureKind::Rgb8, "dcmcjpeg", "+e1 +fs 1", 0},
    {"RgbBaseline", FixtureKind::Rgb8, "dcmcjpeg", "+eb -ot", 1},
    {"RgbExtended", FixtureKind::Rgb8, "dcmcjpeg", "+ee", 1},
    {"RgbRle", FixtureKind::Rgb8, "dcmcrle", "+fs 1", 0},
};

// The name lambda makes each case appear under its VariantCase name, such as
// Dcmtk/DcmtkVariantTest.DecodesLikeDcmtkInEveryTurn/Grey12Rle.
INSTANTIATE_TEST_SUITE_P(Dcmtk, DcmtkVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The same RGB picture written with planar configuration 0 and 1 must give identical decoded
// samples, both equal to the interleaved source values, at turn 0 and after one quarter turn.
TEST_F(FrameDecoderTest, PlanarAndInterleavedRgbGiveTheSameDib)
{
    auto interleaved = MakeSourceImage(FixtureKind::Rgb8, m_folder, "interleaved", 0);
    auto planar = MakeSourceImage(FixtureKind::Rgb8, m_folder, "planar", 1);
    ASSERT_TRUE(interleaved && planar);
    // Both files are compared against the unturned source values at both turns.
    for (int turns : {0, 1}) {
        auto a = ImageFromFile(interleaved->path);
        auto b = ImageFromFile(planar->path);
        ASSERT_TRUE(a && b);
        a->SetQuarterTurns(turns);
        b->SetQuarterTurns(turns);
        ASSERT_TRUE(DecodeFile(*a, 0) && DecodeFile(*b, 0));
        auto pa = DecodedPixels(*a), pb = DecodedPixels(*b);
        ASSERT_TRUE(pa && pb);
        EXPECT_EQ(pa->values, interleaved->pixels.values);
        EXPECT_EQ(pb->values, interleaved->pixels.values);
    }
}

// After one quarter turn the DIB's width and height trade places, and the first pixel of its top
// row is the source's top-right pixel.
TEST_F(FrameDecoderTest, QuarterTurnPutsTheTopRightPixelTopLeft)
{
    auto source = MakeSourceImage(FixtureKind::Grey8, m_folder, "grey");
    ASSERT_TRUE(source);
    auto image = ImageFromFile(source->path);
    ASSERT_TRUE(image);
    image->SetQuarterTurns(1);
    ASSERT_TRUE(DecodeFile(*image, 0));
    // The display DIB is a global memory block; the lock gives the bytes of the header, the
    // palette and the rows.
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
    ASSERT_TRUE(dib);
    platform::BitmapInfoHeader header;
    // The first 40 bytes of the block are copied out as the bitmap info header.
    std::memcpy(&header, dib.Data(), 40);
    const int w = source->pixels.columns, h = source->pixels.rows;
    EXPECT_EQ(header.biWidth, h);
    EXPECT_EQ(header.biHeight, w);
    // Top-left of the bottom-up DIB is its last memory row.
    const size_t stride = (size_t(h) + 3) / 4 * 4;
    // Skips the 40-byte header and the 1024-byte palette of 256 four-byte entries; the turned
    // picture has w rows, so row w - 1 is the last one in memory.
    const uint8_t topLeft = dib.Data()[40 + 1024 + size_t(w - 1) * stride];
    // values[w - 1] is the last column of the source's first row, its top-right pixel.
    EXPECT_EQ(topLeft, source->pixels.values[size_t(w - 1)]);
}

// ---- multi-frame files ----

TEST_F(FrameDecoderTest, EveryFrameOfMultiFrameFiles)
{
    // One multi-frame layout: the source fixture, and the tool and options to compress it with,
    // where an empty tool leaves it native.
    struct Case {
        const char* name;
        FixtureKind kind;
        const char* tool;
        const char* arguments;
    };
    const Case cases[] = {
        {"native grey12", FixtureKind::Grey12, "", ""},
        {"lossless, one fragment per frame", FixtureKind::Grey12, "dcmcjpeg", "+e1"},
        {"lossless, small fragments, empty table", FixtureKind::Grey12, "dcmcjpeg", "+e1 +fs 1 -ot"},
        {"rle, empty table", FixtureKind::Grey8, "dcmcrle", "-ot"},
        {"rgb rle", FixtureKind::Rgb8, "dcmcrle", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three frames of the fixture, interleaved, so each frame can be checked on its own
        // against FrameOf.
        auto source = MakeSourceImage(c.kind, m_folder, "multi", 0, 3);
        ASSERT_TRUE(source);
        std::string file = source->path;
        if (*c.tool) {
            auto compressed = Compress(c.tool, c.arguments, source->path, m_folder + "/multi_c.dcm");
            ASSERT_TRUE(compressed);
            file = *compressed;
        }
        auto image = ImageFromFile(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->m_numberOfFrames, 3);
        for (int frame = 0; frame < 3; ++frame) {
            // All frames are decoded through the same image object in turn, so anything left from
            // the previous frame would show in the comparison.
            ASSERT_TRUE(DecodeFile(*image, frame)) << frame;
            // m_currentFrame follows the frame that was last asked for.
            EXPECT_EQ(image->m_currentFrame, frame);
            auto decoded = DecodedPixels(*image);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->values, FrameOf(source->pixels, frame).values) << "frame " << frame;
        }
        // Out of range: encapsulated frames are refused; native ones read frame 0.
        const bool decoded = DecodeFile(*image, 5);
        // Frame 5 of three decodes only when no tool was used, in other words for native files.
        EXPECT_EQ(decoded, !*c.tool);
        if (decoded) {
            // The native decode still records the frame that was asked for, while its samples are
            // those of frame 0.
            EXPECT_EQ(image->m_currentFrame, 5);
            EXPECT_EQ(DecodedPixels(*image)->values, FrameOf(source->pixels, 0).values);
        }
    }
}

// ---- pydicom's sample files ----

struct SampleCase {
    const char* file;
    int frame;
    int tolerance;
};

// Parameterised fixture over pydicom sample files, each paired with the frame to decode and the
// tolerance allowed.
class PydicomSampleTest : public FrameDecoderTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(PydicomSampleTest, DecodesLikeDcmtk)
{
    const SampleCase& c = GetParam();
    // Path of a sample from pydicom's test data; the test stops with a hint when the package is
    // not installed.
    const std::string path = PydicomFile(c.file);
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing: scripts/install-deps installs python3-pydicom";
    auto image = ImageFromFile(path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(DecodeFile(*image, c.frame));
    // dcmtk decodes every frame into the test folder, and FrameOf then picks the frame under test.
    auto reference = ReferencePixels(path, m_folder);
    ASSERT_TRUE(reference);
    auto decoded = DecodedPixels(*image);
    ASSERT_TRUE(decoded);
    // Normalised brings dcmtk's 16-bit one-sample values into the form the decoder keeps before
    // they are compared.
    const int difference = MaxDifference(*decoded, Normalised(FrameOf(*reference, c.frame), *image));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, c.tolerance);
}

// Sample files covering implicit, explicit and big endian syntaxes, RLE, and baseline and extended
// JPEG; lossy colour JPEG files allow a difference of 1, and two-frame files decode their second
// frame.
INSTANTIATE_TEST_SUITE_P(
    Samples, PydicomSampleTest,
    ::testing::Values(SampleCase{"CT_small.dcm", 0, 0}, SampleCase{"MR_small.dcm", 0, 0},
                      SampleCase{"MR_small_implicit.dcm", 0, 0}, SampleCase{"MR_small_bigendian.dcm", 0, 0},
                      SampleCase{"MR_small_RLE.dcm", 0, 0}, SampleCase{"JPEG-lossy.dcm", 0, 0},
                      SampleCase{"SC_rgb_dcmtk_+eb+cr.dcm", 0, 1}, SampleCase{"SC_rgb_dcmtk_+eb+cy+s2.dcm", 0, 1},
                      SampleCase{"SC_rgb_rle.dcm", 0, 0}, SampleCase{"SC_rgb_rle_2frame.dcm", 1, 0},
                      SampleCase{"SC_rgb_small_odd.dcm", 0, 0}, SampleCase{"SC_rgb_small_odd_jpeg.dcm", 0, 1},
                      SampleCase{"SC_rgb_jpeg_dcmtk.dcm", 0, 1}, SampleCase{"SC_rgb_rle_16bit.dcm", 0, 0},
                      SampleCase{"SC_rgb_rle_16bit_2frame.dcm", 1, 0}, SampleCase{"JPGExtended.dcm", 0, 0},
                      SampleCase{"MR_small_expb.dcm", 0, 0}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores: "SC_rgb_dcmtk_+eb+cr.dcm" at
        // frame 0 becomes "SC_rgb_dcmtk__eb_cr_0".
        std::string name = info.param.file;
        name = name.substr(0, name.find(".dcm")) + "_" + std::to_string(info.param.frame);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// dcmconv writes the Grey12 source as a bare data set, once implicit and once explicit VR little
// endian, and each must still load and decode to the source samples.
TEST_F(FrameDecoderTest, BareDataSetsWithoutFileMetaDecode)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    for (const char* syntax : {"+ti", "+te"}) {
        // The same path is overwritten on each pass.
        const std::string bare = m_folder + "/bare.dcm";
        ASSERT_TRUE(platform::testing::RunCommand(std::string("dcmconv -q -F ") + syntax + " " + source->path + " " + bare));
        auto image = ImageFromFile(bare);
        ASSERT_TRUE(image) << syntax;
        ASSERT_TRUE(DecodeFile(*image, 0)) << syntax;
        EXPECT_EQ(DecodedPixels(*image)->values, source->pixels.values) << syntax;
    }
}

// A raw buffer made ahead (the loader makes it while the view control handles
// the attributes) holds whatever its memory held before: adopted, it decodes
// like a fresh one, spare rows cleared; one of another size, or for an image that
// has a buffer already, is not taken.
TEST_F(FrameDecoderTest, RawBlockMadeAheadDecodesLikeAFreshBuffer)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "ahead");
    ASSERT_TRUE(source);
    auto image = ImageFromFile(source->path);
    ASSERT_TRUE(image);
    // The raw buffer holds rows plus two spare rows of 16-bit samples: for 47 rows of 61 columns
    // that is 49 × 2 × 61 = 5978 bytes.
    const size_t size = RawBufferSize(*image);
    ASSERT_EQ(size, (size_t(image->m_rows) + 2) * 2 * size_t(image->m_columns));
    // Makes a block of the given size and fills it with a non-zero pattern, so any byte the
    // decoder fails to write or clear stays visible.
    const auto made = [](size_t bytes) {
        platform::Handle block = MakeRawBlock(bytes);
        if (platform::LockedMemory memory = platform::GlobalMemory::Lock(block))
            std::memset(memory.Data(), 0xA5, memory.Size());  // memory used before
        return block;
    };
    // The handle passed here is a different size from RawBufferSize, so the image keeps no raw
    // buffer.
    AdoptRawBlock(image.get(), made(size + 2));  // another size: not taken
    EXPECT_EQ(image->m_rawBuffer, 0u);
    const platform::Handle block = made(size);
    // A block of the exact size is adopted while the image has none.
    AdoptRawBlock(image.get(), block);
    ASSERT_EQ(image->m_rawBuffer, block);
    // A second block of the right size is refused because the image already holds one.
    AdoptRawBlock(image.get(), made(size));  // it has one now
    EXPECT_EQ(image->m_rawBuffer, block);
    // The decode reuses the adopted block and does not replace it.
    ASSERT_TRUE(DecodeFile(*image, 0));
    EXPECT_EQ(image->m_rawBuffer, block);  // kept by the decode
    EXPECT_EQ(DecodedPixels(*image)->values, source->pixels.values);
    platform::LockedMemory raw = platform::GlobalMemory::Lock(block);
    ASSERT_TRUE(raw);
    // Byte count of the frame's own rows; everything after it belongs to the two spare rows.
    const size_t rows = size_t(image->m_rows) * size_t(image->m_columns) * 2;
    // Those spare rows must be all zero even though the block started out filled with the pattern.
    EXPECT_TRUE(std::all_of(raw.Data() + rows, raw.Data() + raw.Size(), [](uint8_t b) { return b == 0; }));
    auto deep8 = MakeSourceImage(FixtureKind::Grey8, m_folder, "eight");
    ASSERT_TRUE(deep8);
    // No raw block is wanted for an 8-bit image.
    EXPECT_EQ(RawBufferSize(*ImageFromFile(deep8->path)), 0u);  // 8-bit frames go to the DIB
}

// Bare explicit-VR data sets led by their group 0002 (as the capture shell
// writes its JPEG files): the pixel data are decoded by the syntax they name.
TEST_F(FrameDecoderTest, BareDataSetsNamingAnEncapsulatedSyntaxDecode)
{
    // Each tool writes into its own subfolder, so the reference pixels and compressed files of one
    // case do not overwrite the other's.
    auto source = MakeSourceImage(FixtureKind::Grey8, m_folder, "source");
    ASSERT_TRUE(source);
    const struct {
        const char* tool;
        const char* arguments;
        int tolerance;
    } cases[] = {{"dcmcjpeg", "+eb", 1}, {"dcmcrle", "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::string folder = m_folder + "/" + c.tool;
        std::filesystem::create_directories(folder);
        auto compressed = Compress(c.tool, c.arguments, source->path, folder + "/compressed.dcm");
        ASSERT_TRUE(compressed);
        auto reference = ReferencePixels(*compressed, folder);
        auto bytes = ReadWholeFile(*compressed);
        // A Part-10 file begins with a 128-byte preamble and the four magic bytes, so it must be
        // longer than 132 bytes before these can be stripped.
        ASSERT_TRUE(reference && bytes && bytes->size() > 132);
        const std::string bare = folder + "/bare.dcm";
        // Writing from byte 132 leaves a data set that starts with its group 0002 elements, which
        // name the transfer syntax.
        std::ofstream(bare, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()) + 132,
                                                   long(bytes->size() - 132));
        auto image = ImageFromFile(bare);
        ASSERT_TRUE(image);
        ASSERT_TRUE(DecodeFile(*image, 0));
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        // The 8-bit reference is compared as it is, since Normalised would leave it unchanged
        // anyway.
        const int difference = MaxDifference(*decoded, *reference);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
    }
}

// JPEG-LS and JPEG 2000 samples load, but their decode must return false and leave every sample of
// the picture zero.
TEST_F(FrameDecoderTest, SyntaxesWithoutADecoderFailCleanly)
{
    for (const char* name : {"MR_small_jpeg_ls_lossless.dcm", "JPEG2000.dcm", "MR_small_jp2klossless.dcm"}) {
        const std::string path = PydicomFile(name);
        ASSERT_TRUE(std::filesystem::exists(path))
            << path << " is missing: scripts/install-deps installs python3-pydicom";
        auto image = ImageFromFile(path);
        ASSERT_TRUE(image) << name;
        EXPECT_FALSE(DecodeFile(*image, 0)) << name;
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded) << name;
        EXPECT_TRUE(std::all_of(decoded->values.begin(), decoded->values.end(), [](uint16_t v) { return v == 0; }))
            << name << ": the picture must be cleared";
    }
}

// With the program folder pointed at a folder that holds no codec library, decoding an RLE file
// fails and leaves a cleared picture; once the folder is restored, the same image object decodes
// correctly.
TEST_F(FrameDecoderTest, MissingLibraryLeavesAClearedPicture)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    auto compressed = Compress("dcmcrle", "", source->path, m_folder + "/rle.dcm");
    ASSERT_TRUE(compressed);
    auto image = ImageFromFile(*compressed);
    ASSERT_TRUE(image);
    platform::SetProgramFolder(m_folder);  // holds no codec library
    EXPECT_FALSE(DecodeFile(*image, 0));
    auto decoded = DecodedPixels(*image);
    ASSERT_TRUE(decoded);
    // The cleared picture still has the full 61 × 47 size of the Grey12 fixture.
    EXPECT_EQ(decoded->values.size(), size_t(61 * 47));
    EXPECT_TRUE(std::all_of(decoded->values.begin(), decoded->values.end(), [](uint16_t v) { return v == 0; }));
    // Restored here so the same object can be decoded again; TearDown would restore it anyway.
    platform::SetProgramFolder(std::nullopt);
    // The failed attempt leaves nothing behind that stops a later decode from succeeding.
    EXPECT_TRUE(DecodeFile(*image, 0));
    EXPECT_EQ(DecodedPixels(*image)->values, source->pixels.values);
}

TEST_F(FrameDecoderTest, LargePicturesAreReducedWhileRead)
{
    // 3000 × 2000 8-bit: reduced to 2048 × 1365 by nearest samples.
    const std::string dump = m_folder + "/big.dump", raw = m_folder + "/big.raw";
    {
        // Each value depends on x / 7 and y / 3, so picking a neighbouring source sample instead
        // of the right one changes the value at most places.
        std::vector<uint8_t> pixels(size_t(3000) * 2000);
        for (size_t y = 0; y < 2000; ++y)
            for (size_t x = 0; x < 3000; ++x)
                pixels[y * 3000 + x] = uint8_t((x / 7 + y / 3) & 0xFF);
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size()));
        // A dump2dcm text file: 2000 rows and 3000 columns of 8-bit unsigned MONOCHROME2, with the
        // pixel data element loading its value from the raw file written above.
        std::ofstream(dump) << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                            << "(0008,0018) UI 1.2.3.9\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                            << "(0028,0010) US 2000\n(0028,0011) US 3000\n(0028,0100) US 8\n(0028,0101) US 8\n"
                            << "(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" << raw << "\n";
    }
    ASSERT_TRUE(platform::testing::RunCommand("dump2dcm -q +te " + dump + " " + m_folder + "/big.dcm"));
    auto image = ImageFromFile(m_folder + "/big.dcm");
    ASSERT_TRUE(image);
    ASSERT_TRUE(DecodeFile(*image, 0));
    // The width is capped at 2048 and the height scaled by the same factor: 2000 × 2048 / 3000 =
    // 1365.3, which becomes 1365.
    EXPECT_EQ(image->m_decodedWidth, 2048);
    EXPECT_EQ(image->m_decodedHeight, 1365);
    EXPECT_DOUBLE_EQ(image->m_decodeScale, 2048.0 / 3000.0);
    auto decoded = DecodedPixels(*image);
    ASSERT_TRUE(decoded);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2047, 1364}, std::pair{1000, 700}, std::pair{13, 1111}}) {
        // Maps a reduced column back to its source column; the clamp keeps the index inside the
        // source when rounding reaches the width, for example x = 2047 gives about 2998.5.
        const size_t sx = size_t(std::min(2999, MulDiv(x, 3000, 2048)));
        const size_t sy = size_t(std::min(1999, MulDiv(y, 2000, 1365)));
        EXPECT_EQ(decoded->values[size_t(y) * 2048 + size_t(x)], uint16_t((sx / 7 + sy / 3) & 0xFF)) << x << "," << y;
    }
}

// ---- sample normalisation ----

struct NormaliseCase {
    const char* name;
    uint16_t bitsStored, highBit, representation;
    std::vector<uint16_t> stored;
    std::vector<uint16_t> expected;
    int width, centre;  // the window taken from the range
};

TEST_F(FrameDecoderTest, NormalisesSamplesToTheirStoredRange)
{
    const NormaliseCase cases[] = {
        {"signed 12 bits", 12, 11, 1, {0xF800, 0x07FF, 0x0000, 0xFFFF}, {0, 4095, 2048, 2047}, 4096, 2048 - 2048 + 0},
        {"unsigned 12 bits in the upper bits", 12, 15, 0, {0x0010, 0xFFF0, 0x8000}, {1, 4095, 2048}, 4095, 4095 / 2 + 1},
        {"unsigned 12 bits with garbage above", 12, 11, 0, {0xF123, 0x0FFF, 0x1000}, {0x123, 4095, 0}, 4096, 2048},
        {"signed 16 bits", 16, 15, 1, {0x8000, 0x7FFF, 0x0000}, {0, 65535, 32768}, 65536, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImageObject image("");
        image.m_samplesPerPixel = 1;
        image.m_bitsAllocated = 16;
        image.m_bitsStored = c.bitsStored;
        image.m_highBit = c.highBit;
        image.m_pixelRepresentation = c.representation;
        image.m_decodedWidth = int(c.stored.size());
        image.m_decodedHeight = 1;
        // The block is allocated here directly, without going through the decoder.
        image.m_rawBuffer = platform::GlobalMemory::Alloc(c.stored.size() * 2 + 8);
        {
            platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
            std::memcpy(raw.Data(), c.stored.data(), c.stored.size() * 2);
        }
        // A return of 1 is what the test takes as success.
        EXPECT_EQ(NormalizeSamples(&image), 1);
        platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
        std::vector<uint16_t> out(c.stored.size());
        std::memcpy(out.data(), raw.Data(), out.size() * 2);
        EXPECT_EQ(out, c.expected);
        // Exactly one window preset is made from the range.
        EXPECT_EQ(image.m_presetCount, 1);
        EXPECT_EQ(image.m_windowWidth, c.width);
        EXPECT_EQ(image.m_windowCentre, c.centre);
    }
}

// Whole buffers are normalised eight samples at a time: every sample and the
// window from the range must come out as one sample on its own does, with the
// range's ends in the vector part or in the tail.
TEST_F(FrameDecoderTest, LongBuffersNormaliseLikeSingleSamples)
{
    struct Case {
        const char* name;
        uint16_t bitsStored, highBit, representation;
    };
    // Covers unsigned and signed 12 bits, 12 bits in the upper bits, both 16-bit forms, and a
    // one-bit sample whose mask is 1.
    const Case cases[] = {{"unsigned 12", 12, 11, 0}, {"signed 12", 12, 11, 1},     {"unsigned 12 high", 12, 15, 0},
                          {"signed 16", 16, 15, 1},   {"unsigned 16", 16, 15, 0},   {"one bit", 1, 0, 0}};
    // Builds an image whose raw buffer holds exactly the given samples; the lock inside ends when
    // the lambda returns.
    auto image = [](const Case& c, const std::vector<uint16_t>& stored) {
        auto i = std::make_unique<CImageObject>("");
        i->m_samplesPerPixel = 1;
        i->m_bitsAllocated = 16;
        i->m_bitsStored = c.bitsStored;
        i->m_highBit = c.highBit;
        i->m_pixelRepresentation = c.representation;
        i->m_decodedWidth = int(stored.size());
        i->m_decodedHeight = 1;
        i->m_rawBuffer = platform::GlobalMemory::Alloc(stored.size() * 2);
        platform::LockedMemory raw = platform::GlobalMemory::Lock(i->m_rawBuffer);
        std::memcpy(raw.Data(), stored.data(), stored.size() * 2);
        return i;
    };
    // Copies the buffer's m_decodedWidth samples back out for comparison.
    auto samples = [](const CImageObject& i) {
        platform::LockedMemory raw = platform::GlobalMemory::Lock(i.m_rawBuffer);
        std::vector<uint16_t> out(size_t(i.m_decodedWidth));
        std::memcpy(out.data(), raw.Data(), out.size() * 2);
        return out;
    };
    uint32_t seed = 12345;
    for (const auto& c : cases)
        for (size_t count : {size_t(16), size_t(1003)}) {
            SCOPED_TRACE(std::string(c.name) + " × " + std::to_string(count));
            std::vector<uint16_t> stored(count);
            for (auto& v : stored)
                v = uint16_t((seed = seed * 1103515245u + 12345u) >> 16);
            auto whole = image(c, stored);
            EXPECT_EQ(NormalizeSamples(whole.get()), 1);
            const std::vector<uint16_t> out = samples(*whole);
            int lowest = INT32_MAX, highest = INT32_MIN;
            for (size_t i = 0; i < count; ++i) {
                // Each sample normalised alone is the reference for the same sample in the whole
                // buffer.
                auto one = image(c, {stored[i]});
                NormalizeSamples(one.get());
                ASSERT_EQ(out[i], samples(*one)[0]) << "sample " << i;
                lowest = std::min(lowest, int(out[i]));
                highest = std::max(highest, int(out[i]));
            }
            // The window width must equal the range of the normalised samples plus one, wherever
            // the lowest and highest fall.
            EXPECT_EQ(whole->m_windowWidth, highest - lowest + 1);
        }
}

// A native frame the file holds only in part: the bytes it has are decoded,
// the rest of the picture is zero samples, and decoding again after a whole
// frame (its buffer kept) leaves nothing of the earlier frame behind.
TEST_F(FrameDecoderTest, CutNativeFrameKeepsWhatTheFileHolds)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "whole");
    ASSERT_TRUE(source);
    auto image = ImageFromFile(source->path);
    ASSERT_TRUE(image);
    ASSERT_TRUE(DecodeFile(*image, 0));
    EXPECT_EQ(DecodedPixels(*image)->values, source->pixels.values);
    const size_t total = size_t(source->pixels.columns) * size_t(source->pixels.rows);
    // For 61 × 47 = 2867 samples, kept is 956, which ends partway through a row.
    const size_t kept = total / 3 + 1;  // samples left in the file, ending mid-row
    // m_pixelDataOffset is where the pixel value starts, so the file keeps exactly kept whole
    // samples.
    std::filesystem::resize_file(source->path, image->m_pixelDataOffset + kept * 2);
    // From the file, and from a memory stream over its bytes (no descriptor
    // to read at an offset: the frame is read through the stream).
    const auto fromMemory = [&](CImageObject& target) {
        auto bytes = ReadWholeFile(source->path);
        // fmemopen gives a FILE* over the bytes in memory, with no file behind it.
        FILE* memory = bytes ? fmemopen(bytes->data(), bytes->size(), "rb") : nullptr;
        const bool ok = memory && DecodeFrame(memory, &target, 0);
        if (memory)
            std::fclose(memory);
        return ok;
    };
    for (const bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory stream" : "file");
        // The first pass decodes the cut file into the same image that already holds the whole
        // frame from the earlier decode, so stale samples would show past kept.
        ASSERT_TRUE(memory ? fromMemory(*image) : DecodeFile(*image, 0));
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->values.size(), total);
        for (size_t i = 0; i < total; ++i)
            ASSERT_EQ(decoded->values[i], i < kept ? source->pixels.values[i] : 0) << "sample " << i;
    }
}

// ---- native frames at awkward places in the file ----

// A Part-10 file written byte by byte in explicit little endian, for layouts
// the toolkits' writers do not make: a private value of odd length, headers
// and values across the file reader's 16 KB window, pixel data ending exactly
// at the end of the file.
class HandWrittenFile {
public:
    // A 128-byte zero preamble, the magic bytes, then the transfer syntax UID for explicit VR
    // little endian, padded with a NUL to 20 bytes, an even length.
    HandWrittenFile()
    {
        m_bytes.assign(128, 0);
        m_bytes.insert(m_bytes.end(), {'D', 'I', 'C', 'M'});
        Text(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
    }
    // Writes a string value byte for byte; the caller pads it to an even length.
    void Text(uint16_t group, uint16_t element, const char* vr, const std::string& value)
    {
        Element(group, element, vr, std::vector<uint8_t>(value.begin(), value.end()));
    }
    void Us(uint16_t group, uint16_t element, uint16_t value)
    {
        // US values are stored low byte first.
        Element(group, element, "US", {uint8_t(value & 0xFF), uint8_t(value >> 8)});
    }
    // Appends one explicit-VR element: tag and VR, then either two zero bytes and a 4-byte length,
    // a 12-byte header, or a 2-byte length, an 8-byte header, then the value as given.
    void Element(uint16_t group, uint16_t element, const char* vr, const std::vector<uint8_t>& value)
    {
        // Only OB and OW take the long header here; every other VR gets a 2-byte length.
        const bool longForm = std::string(vr) == "OB" || std::string(vr) == "OW";
        const uint32_t n = uint32_t(value.size());
        m_bytes.insert(m_bytes.end(), {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8),
                                       uint8_t(vr[0]), uint8_t(vr[1])});
        if (longForm)
            m_bytes.insert(m_bytes.end(), {0, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
        else
            m_bytes.insert(m_bytes.end(), {uint8_t(n), uint8_t(n >> 8)});
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

struct AwkwardFrame {
    std::vector<uint8_t> bytes;
    // Byte offset in the file where the pixel data's value begins, just after its 12-byte header.
    size_t pixelValueOffset = 0;
    std::vector<uint16_t> samples;  // every frame, as stored
};

// A 7 × 5 12-bit picture of `frames` frames behind a private OB value of
// `padding` bytes (any length, odd ones too).
AwkwardFrame MakeAwkwardFrame(size_t padding, int frames)
{
    HandWrittenFile f;
    f.Text(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.2") + '\0');
    f.Us(0x0028, 0x0002, 1);
    f.Text(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    // The frame count as an IS string, padded with a space when its length is odd: 3 becomes "3 ".
    f.Text(0x0028, 0x0008, "IS", std::to_string(frames) + (std::to_string(frames).size() % 2 ? " " : ""));
    // Rows 5 and columns 7: a picture 7 columns wide and 5 rows high, 35 samples per frame.
    f.Us(0x0028, 0x0010, 5);
    f.Us(0x0028, 0x0011, 7);
    // 16 bits allocated, 12 stored, high bit 11, unsigned.
    f.Us(0x0028, 0x0100, 16);
    f.Us(0x0028, 0x0101, 12);
    f.Us(0x0028, 0x0102, 11);
    f.Us(0x0028, 0x0103, 0);
    std::vector<uint8_t> pad(padding);
    // Non-zero padding bytes; the count may be odd, which leaves the pixel data at an odd offset.
    for (size_t i = 0; i < padding; ++i)
        pad[i] = uint8_t(i * 7 + 1);
    f.Element(0x0029, 0x1010, "OB", pad);
    AwkwardFrame out;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 7 * 5 * frames; ++i) {
        // Values stay inside 12 bits, such as 13 for sample 0 and 990 for sample 1.
        const uint16_t v = uint16_t((i * 977 + 13) % 4096);
        out.samples.push_back(v);
        pixels.push_back(uint8_t(v & 0xFF));
        pixels.push_back(uint8_t(v >> 8));
    }
    f.Element(0x7FE0, 0x0010, "OW", pixels);
    out.bytes = f.Bytes();
    // The pixel data is the last element, so its value begins where the pixel bytes begin at the
    // end of the file.
    out.pixelValueOffset = out.bytes.size() - pixels.size();
    return out;
}

// The padding that puts the pixel data's element header at `headerAt`.
size_t PaddingForPixelHeaderAt(size_t headerAt)
{
    // Even with no padding the private element still writes its 12-byte header, so each byte of
    // padding moves the pixel header one byte later; headerAt must not be less than this start.
    const size_t without = MakeAwkwardFrame(0, 1).pixelValueOffset - 12;  // header start with no padding
    return headerAt - without;
}

// Writes only the first count bytes, which makes a cut file when count is less than the full size.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t count)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(count));
}

// Frames wherever the header puts them: at odd offsets, with the headers
// before them across the reader's window or longer than it, the last frame
// ending the file, and the last frame cut short (what the file holds kept,
// the rest zero).
TEST_F(FrameDecoderTest, NativeFramesAtAwkwardPlacesReadWhole)
{
    // The 16 KB window of the file reader named above.
    constexpr size_t kWindow = 16384;
    struct Case {
        const char* name;
        size_t padding;
        int frames, frame;
        size_t cut;  // bytes taken off the end of the file
    };
    // The pixel header starting at window - 6 straddles the edge; at window - 12 its 12 bytes end
    // exactly at the edge, so the value starts there.
    const Case cases[] = {
        {"small header, odd pixel offset", 11, 1, 0, 0},
        {"pixel header across the window edge", PaddingForPixelHeaderAt(kWindow - 6), 1, 0, 0},
        {"pixel header right after the window", PaddingForPixelHeaderAt(kWindow), 1, 0, 0},
        {"pixel value starting at the window edge", PaddingForPixelHeaderAt(kWindow - 12), 1, 0, 0},
        {"private value longer than the window, odd", 2 * kWindow + 1, 1, 0, 0},
        {"last frame ends the file", 10, 3, 2, 0},
        {"last frame at an odd offset after the window", kWindow + 3, 3, 2, 0},
        {"last frame cut mid-sample", 12, 3, 2, 5},
        {"last frame cut after the window", kWindow + 1, 3, 2, 20},
        {"middle frame of a cut file", 11, 3, 1, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AwkwardFrame made = MakeAwkwardFrame(c.padding, c.frames);
        const std::string path = m_folder + "/awkward.dcm";
        // cut bytes are removed from the end; cut 5 on frame 2 removes samples 34 and 33 and the
        // high byte of sample 32.
        const size_t size = made.bytes.size() - c.cut;
        WriteBytes(path, made.bytes, size);
        auto image = ImageFromFile(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->m_pixelDataOffset, made.pixelValueOffset);
        EXPECT_EQ(image->m_numberOfFrames, c.frames);
        ASSERT_TRUE(DecodeFile(*image, c.frame));
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->values.size(), size_t(35));
        for (size_t i = 0; i < 35; ++i) {
            // Byte by byte: a sample the file holds half of keeps its low byte.
            const size_t at = made.pixelValueOffset + (size_t(c.frame) * 35 + i) * 2;
            const uint16_t v = made.samples[size_t(c.frame) * 35 + i];
            // A sample's low byte is kept when its offset is below the file size, and its high
            // byte when the next offset is; in the cut-5 case sample 32 keeps only its low byte.
            const uint16_t expected = uint16_t((at < size ? v & 0xFF : 0) | (at + 1 < size ? v & 0xFF00 : 0));
            ASSERT_EQ(decoded->values[i], expected) << "sample " << i;
        }
    }
}

// A file cut at every length through its attributes, around the window edge
// (where the pixel data's header lies) and through the frame: before the
// pixel value it never gives a picture (no attributes, or no pixel data), from
// there on the frame holds exactly the bytes the file has, the rest zero.
TEST_F(FrameDecoderTest, FileCutAnywhereGivesNoPictureOrWhatItHolds)
{
    // The pixel data's header lies across the window edge, which the size list below cuts through.
    const AwkwardFrame made = MakeAwkwardFrame(PaddingForPixelHeaderAt(16384 - 6), 1);
    const std::string path = m_folder + "/cut.dcm";
    std::vector<size_t> sizes;
    // Sizes checked: every size under 400, within 64 bytes of the window edge, and the last 80
    // bytes, which start inside the 12-byte header before the 70 bytes of the frame.
    for (size_t size = 0; size <= made.bytes.size(); ++size)
        if (size < 400 || (size > 16384 - 64 && size < 16384 + 64) || size + 80 > made.bytes.size())
            sizes.push_back(size);
    for (const size_t size : sizes) {
        WriteBytes(path, made.bytes, size);
        auto image = ImageFromFile(path);
        // Below the value offset, either the file does not load or its decode fails.
        if (size < made.pixelValueOffset) {
            ASSERT_FALSE(image && DecodeFile(*image, 0)) << "cut at " << size;
            continue;
        }
        ASSERT_TRUE(image) << "cut at " << size;
        ASSERT_TRUE(DecodeFile(*image, 0)) << "cut at " << size;
        auto decoded = DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        for (size_t i = 0; i < 35; ++i) {
            const size_t at = made.pixelValueOffset + i * 2;
            const uint16_t v = made.samples[i];
            const uint16_t expected = uint16_t((at < size ? v & 0xFF : 0) | (at + 1 < size ? v & 0xFF00 : 0));
            ASSERT_EQ(decoded->values[i], expected) << "cut at " << size << ", sample " << i;
        }
    }
}

// ---- colour models, bounded allocations, reduced JPEG rows ----

// The picture dcmj2pnm renders of a colour file (its own colour conversion),
// read back from the binary PPM it writes.
std::optional<Pixels> DcmtkRendered(const std::string& file, const std::string& folder)
{
    // dcmj2pnm with +op writes a binary 8-bit PPM of its rendering.
    const std::string ppm = folder + "/rendered.ppm";
    if (!platform::testing::RunCommand("dcmj2pnm -q +op " + file + " " + ppm))
        return std::nullopt;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int columns = 0, rows = 0, maximum = 0;
    // Only a P6 header with a maximum of 255 is read; any other form gives no reference.
    if (!(in >> magic >> columns >> rows >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    // Skips the single whitespace byte between the header and the binary samples.
    in.get();
    std::vector<char> bytes(size_t(columns) * size_t(rows) * 3);
    if (!in.read(bytes.data(), long(bytes.size())))
        return std::nullopt;
    Pixels p;
    p.columns = columns;
    p.rows = rows;
    p.samples = 3;
    // The bytes pass through char, which can be signed, so a byte of 0x80 or more can become a
    // large 16-bit value; the mask brings each back to 0 to 255.
    p.values.assign(bytes.begin(), bytes.end());
    for (auto& v : p.values)
        v &= 0xFF;
    return p;
}

struct ColourCase {
    const char* file;
    int tolerance;
};

TEST_F(FrameDecoderTest, ColourModelsDecodeLikeDcmtkRendersThem)
{
    // No JFIF or Adobe marker under an RGB photometric interpretation: the
    // samples are RGB, not YCbCr. With an Adobe marker the stream says so itself.
    // Native YBR_FULL_422 holds two bytes per pixel and is shown as RGB.
    const ColourCase cases[] = {{"SC_jpeg_no_color_transform.dcm", 1},
                                {"SC_jpeg_no_color_transform_2.dcm", 1},
                                {"SC_ybr_full_422_uncompressed.dcm", 0},
                                {"SC_rgb_jpeg_dcmtk.dcm", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = PydicomFile(c.file);
        ASSERT_TRUE(std::filesystem::exists(path))
            << path << " is missing: scripts/install-deps installs python3-pydicom";
        // dcmtk's rendering is made once and compared against the decode at both turns.
        auto reference = DcmtkRendered(path, m_folder);
        ASSERT_TRUE(reference);
        for (int turns : {0, 1}) {
            auto image = ImageFromFile(path);
            ASSERT_TRUE(image);
            image->SetQuarterTurns(turns);
            ASSERT_TRUE(DecodeFile(*image, 0));
            auto decoded = DecodedPixels(*image);
            ASSERT_TRUE(decoded);
            const int difference = MaxDifference(*decoded, *reference);
            EXPECT_GE(difference, 0) << "turns " << turns;
            EXPECT_LE(difference, c.tolerance) << "turns " << turns;
        }
    }
}

// Peak resident memory since the last reset (the kernel's high-water mark).
long PeakResidentKb()
{
    // Reads the VmHWM line of the kernel's status file; stol skips the spaces and stops at the
    // unit, giving kB, and -1 means the line was not found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Writing 5 to clear_refs resets the kernel's peak resident mark; the result says whether the
// write succeeded.
bool ResetPeakResident() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

// Current resident size in kB, from the VmRSS line; -1 when the line is not found.
long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Overwrites the US value of an explicit little-endian element in a file.
bool PatchUs(std::vector<uint8_t>& bytes, uint16_t group, uint16_t element, uint16_t value)
{
    // Tag bytes low first, then "US" and a 2-byte length of 2: the 8-byte header of a US element
    // in explicit little endian.
    const uint8_t key[] = {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8), 'U', 'S', 2, 0};
    // Only the first match is patched.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
    if (at == bytes.end())
        return false;
    // The value follows right after the 8-byte header.
    at[8] = uint8_t(value);
    at[9] = uint8_t(value >> 8);
    return true;
}

// An RLE file whose header claims a picture far larger than its data can fill must fail, and must
// not commit memory for the whole claimed frame.
TEST_F(FrameDecoderTest, RleFrameLargerThanItsDataCanMakeFailsWithoutAllocatingIt)
{
    auto source = MakeSourceImage(FixtureKind::Grey8, m_folder, "source");
    ASSERT_TRUE(source);
    auto compressed = Compress("dcmcrle", "", source->path, m_folder + "/rle.dcm");
    ASSERT_TRUE(compressed);
    auto bytes = ReadWholeFile(*compressed);
    ASSERT_TRUE(bytes);
    // The whole file is under 16 KB, while the header will claim a frame of about a gigabyte.
    ASSERT_LT(bytes->size(), size_t(16384));
    // The rows and columns of an 8-bit frame are patched to 32767 × 32768.
    ASSERT_TRUE(PatchUs(*bytes, 0x0028, 0x0010, 32767));
    ASSERT_TRUE(PatchUs(*bytes, 0x0028, 0x0011, 32768));
    const std::string huge = m_folder + "/huge.dcm";
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), long(bytes->size()));
    auto image = ImageFromFile(huge);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->m_rows, 32767);
    ASSERT_EQ(image->m_columns, 32768);
    // Without the reset the peak would include memory used earlier in the process, so the test is
    // skipped instead.
    if (!ResetPeakResident())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    const long before = ResidentKb();
    EXPECT_FALSE(DecodeFile(*image, 0));
    // Peak resident memory during the decode less the resident memory before it; the bound is 64
    // MB.
    const long growth = PeakResidentKb() - before;
    EXPECT_LT(growth, 64 * 1024) << "kB of resident memory for a frame of " << bytes->size() << " bytes";
    // The reduced picture is there, cleared.
    auto decoded = DecodedPixels(*image);
    ASSERT_TRUE(decoded);
    // The reduced picture still exists, 2048 columns wide, with every sample zero.
    EXPECT_EQ(decoded->columns, 2048);
    EXPECT_TRUE(std::all_of(decoded->values.begin(), decoded->values.end(), [](uint16_t v) { return v == 0; }));
}

// A wide native picture and its lossless JPEG copy are reduced to the same size and must give
// identical DIBs in all four turns, so both paths pick the same source rows and columns.
TEST_F(FrameDecoderTest, ReducedJpegAndNativeCopiesShowTheSameRows)
{
    // 3001 × 1200 8-bit, every row and column different: reduced to 2048 × 819.
    const std::string dump = m_folder + "/wide.dump", raw = m_folder + "/wide.raw";
    {
        std::vector<uint8_t> pixels(size_t(3001) * 1200);
        for (size_t y = 0; y < 1200; ++y)
            for (size_t x = 0; x < 3001; ++x)
                pixels[y * 3001 + x] = uint8_t((x * 7 + y * 13) & 0xFF);
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size()));
        std::ofstream(dump) << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                            << "(0008,0018) UI 1.2.3.10\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                            << "(0028,0010) US 1200\n(0028,0011) US 3001\n(0028,0100) US 8\n(0028,0101) US 8\n"
                            << "(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" << raw << "\n";
    }
    const std::string native = m_folder + "/wide.dcm";
    ASSERT_TRUE(platform::testing::RunCommand("dump2dcm -q +te " + dump + " " + native));
    auto lossless = Compress("dcmcjpeg", "+e1", native, m_folder + "/wide-jpeg.dcm");
    ASSERT_TRUE(lossless);
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE("turns " + std::to_string(turns));
        auto a = ImageFromFile(native);
        auto b = ImageFromFile(*lossless);
        ASSERT_TRUE(a && b);
        a->SetQuarterTurns(turns);
        b->SetQuarterTurns(turns);
        ASSERT_TRUE(DecodeFile(*a, 0));
        ASSERT_TRUE(DecodeFile(*b, 0));
        // 1200 × 2048 / 3001 = 818.9, which becomes 819 rows.
        EXPECT_EQ(a->m_decodedHeight, 819);
        // DibPixels reads the display DIB, the picture after reduction and turning.
        auto pa = loading_test::DibPixels(*a), pb = loading_test::DibPixels(*b);
        ASSERT_TRUE(pa && pb);
        EXPECT_EQ(pa->values, pb->values);
    }
}

}  // namespace
