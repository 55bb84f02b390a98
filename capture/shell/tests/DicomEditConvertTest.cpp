// JPEG re-encoding of the file shell's DICOM file object, from files and from a
// device frame store, checked with dcmdump, djpeg and dcmdjpeg.

#include "capture/shell/DicomEditObject.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "capture/shell/tests/FakeImageDevice.h"
#include "platform/paths/ProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace edit_test;

namespace {

// Smooth test frames, different per frame, so a lossy codec stays close.
std::vector<std::uint8_t> MakeFrame(int width, int height, int samples, int frame) {
    // Samples are interleaved per pixel, row by row, so the result holds width*height*samples
    // bytes. The mod-256 term halved spans 0 to 127, and 40*s adds at most 80, so values stay
    // within 0 to 207 and never wrap. For example, pixel (0,0) of frame 0 gives 0 for sample 0 and
    // 70/2+40 = 75 for sample 1.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
                pixels.push_back(std::uint8_t((x * 3 + y * 2 + frame * 40 + s * 70) % 256 / 2 + 40 * s));
    return pixels;
}

// Interleaved RGB frames rearranged as three planes.
std::vector<std::uint8_t> ToPlanes(const std::vector<std::uint8_t>& interleaved) {
    // Assumes the size is a multiple of three. Sample s of pixel i moves from i*3+s to s*pixels+i,
    // so RGBRGB becomes RRGGBB.
    const std::size_t pixels = interleaved.size() / 3;
    std::vector<std::uint8_t> planar(interleaved.size());
    for (std::size_t i = 0; i < pixels; ++i)
        for (std::size_t s = 0; s < 3; ++s) planar[s * pixels + i] = interleaved[i * 3 + s];
    return planar;
}

// Builds dump2dcm input text. Photometric interpretation is MONOCHROME2 for one sample and RGB
// otherwise. The pixel data element references the raw file with "=", so dump2dcm loads the bytes
// from that file.
std::string ImageDump(int width, int height, int samples, int frames, const std::string& pixelFile,
                      int planar = 0) {
    std::ostringstream dump;
    dump << "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3.4.7]\n"
         << "(0010,0010) PN [Test^Image]\n(0028,0002) US " << samples << "\n"
         << "(0028,0004) CS [" << (samples == 1 ? "MONOCHROME2" : "RGB") << "]\n";
    // Planar configuration is written only for three samples, so grey images carry no such
    // element.
    if (samples == 3) dump << "(0028,0006) US " << planar << "\n";
    // These bit lines must match kEightBits character for character, because the twelve-bit test
    // finds and replaces them.
    dump << "(0028,0008) IS [" << frames << "]\n(0028,0010) US " << height << "\n(0028,0011) US " << width
         << "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
         << "(7fe0,0010) OB =" << pixelFile << "\n";
    return dump.str();
}

// Makes an 8-bit image file of the given frames with dump2dcm.
std::string MakeImage(const TempFolder& folder, const std::string& name, int width, int height, int samples,
                      const std::vector<std::vector<std::uint8_t>>& frames, int planar = 0,
                      const std::string& options = "+te") {
    // Frames are concatenated in order. When planar is set, each frame is converted to planes on
    // its own, giving a per-frame planar layout.
    std::vector<std::uint8_t> all;
    for (const auto& frame : frames) {
        const auto stored = planar ? ToPlanes(frame) : frame;
        all.insert(all.end(), stored.begin(), stored.end());
    }
    // The raw file stays in the folder next to the dump and the source; the missing-codec test
    // counts these three files.
    const std::string raw = folder.File(name + ".raw");
    WriteBytes(raw, all);
    return MakeWithDump2dcm(folder, name, ImageDump(width, height, samples, int(frames.size()), raw, planar),
                            options);
}

// The items of encapsulated pixel data as dcmdump +W extracts them: the offset
// table first, then the fragments.
struct Encapsulated {
    // Item 0 written by dcmdump, the basic offset table.
    std::vector<std::uint8_t> table;
    // Items 1 onward, in file order.
    std::vector<std::vector<std::uint8_t>> fragments;
};

// Returns an empty result when dcmdump fails, so callers that assert non-empty fragments catch
// that failure.
Encapsulated Extract(const TempFolder& folder, const std::string& file) {
    const std::string into = folder.File("items");
    // Clearing the folder keeps item files from an earlier extraction with more fragments from
    // being read as this file's fragments.
    std::filesystem::remove_all(into);
    std::filesystem::create_directory(into);
    Encapsulated result;
    if (!RunTool("dcmdump -q +W " + Quote(into) + " " + Quote(file) + " >/dev/null 2>&1")) return result;
    const std::string stem = into + "/" + std::filesystem::path(file).filename().string();
    result.table = ReadBytes(stem + ".0.raw");
    // Counting stops at the first missing number, so the fragments must be numbered without gaps
    // from 1.
    for (int i = 1; std::filesystem::exists(stem + "." + std::to_string(i) + ".raw"); ++i)
        result.fragments.push_back(ReadBytes(stem + "." + std::to_string(i) + ".raw"));
    return result;
}

// Reads four bytes little-endian and needs at+3 within the vector. For example, bytes 08 00 00 00
// give 8.
std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// Decodes one fragment with djpeg; the samples, or empty.
std::vector<std::uint8_t> Djpeg(const TempFolder& folder, const std::vector<std::uint8_t>& fragment,
                                int& channels) {
    // Fixed file names, so each call overwrites the previous fragment.
    const std::string in = folder.File("fragment.jpg");
    const std::string out = folder.File("fragment.pnm");
    WriteBytes(in, fragment);
    // An empty vector means djpeg failed. In that case channels is left as the caller set it.
    if (!RunTool("djpeg -pnm -outfile " + Quote(out) + " " + Quote(in) + " 2>&1")) return {};
    int width = 0, height = 0;
    // The width and height are read but discarded; callers only use the samples and the channel
    // count.
    return ReadNetpbmSamples(out, width, height, channels);
}

bool EndsWithSequenceDelimiter(const std::string& file) {
    // Files shorter than eight bytes return false instead of reading before the start.
    const auto bytes = ReadBytes(file);
    const std::vector<std::uint8_t> delimiter = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    return bytes.size() >= 8 && std::equal(delimiter.begin(), delimiter.end(), bytes.end() - 8);
}


// Shared by the grey and twelve-bit tests; the colour test uses a lower bound of 30.
constexpr double kMinimumPsnr = 35.0;  // quality 90 on smooth frames

// The bit lines of ImageDump, replaced for deeper samples.
const std::string kEightBits = "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7";

// Opens source in object and writes it re-encoded as baseline JPEG into out.
::testing::AssertionResult ConvertToBaseline(DicomEditObject& object, const std::string& source,
                                             const std::string& out) {
    // Returning an AssertionResult lets ASSERT_TRUE report which step failed, either opening or
    // writing with LastError.
    if (!object.Open(source)) return ::testing::AssertionFailure() << "cannot open " << source;
    if (!object.WriteConverted(out, DicomEditObject::kJpegBaseline))
        return ::testing::AssertionFailure() << object.LastError();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ConvertToBaseline(const std::string& source, const std::string& out) {
    // Convenience overload for callers that do not need to inspect the object after the write.
    DicomEditObject object;
    return ConvertToBaseline(object, source, out);
}

}  // namespace

TEST(DicomEditConvert, TwoGreyFramesBecomeBaselineJpegFragments) {
    TempFolder folder;
    const int width = 64, height = 48;
    const std::vector<std::vector<std::uint8_t>> frames = {MakeFrame(width, height, 1, 0),
                                                           MakeFrame(width, height, 1, 1)};
    const std::string source = MakeImage(folder, "grey.dcm", width, height, 1, frames);
    const std::string out = folder.File("grey_jpeg.dcm");
    ASSERT_TRUE(ConvertToBaseline(source, out));

    // Transfer syntax is read from the file meta group as dcmdump prints it.
    EXPECT_EQ(DumpValue(out, "0002,0010").value_or(""), "=JPEGBaseline");
    // The source dump has no maker, so the shell's default text is stamped.
    EXPECT_EQ(DumpValue(out, "0008,0070").value_or(""), "[Sorvanta Co& Vantorell Lab]");
    const Encapsulated items = Extract(folder, out);
    // Eight bytes means two 32-bit offsets, one per frame, and the two fragments show that each
    // frame went into exactly one fragment.
    ASSERT_EQ(items.table.size(), 8u);
    ASSERT_EQ(items.fragments.size(), 2u);
    EXPECT_EQ(U32(items.table, 0), 0u);
    // Each offset counts the 8-byte item header of earlier fragments. For example, a first
    // fragment of 1000 bytes puts frame 1 at 1008.
    EXPECT_EQ(U32(items.table, 4), 8u + items.fragments[0].size());
    EXPECT_TRUE(EndsWithSequenceDelimiter(out));
    for (std::size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // Each fragment's length must be even.
        EXPECT_EQ(items.fragments[f].size() % 2, 0u);
        int channels = 0;
        const auto decoded = Djpeg(folder, items.fragments[f], channels);
        // Grey frames must decode to a single channel.
        EXPECT_EQ(channels, 1);
        EXPECT_GE(Psnr(decoded, frames[f]), kMinimumPsnr);
    }
    // dcmdjpeg decodes the whole file, so both frames are compared in order as one buffer.
    std::vector<std::uint8_t> both = frames[0];
    both.insert(both.end(), frames[1].begin(), frames[1].end());
    EXPECT_GE(Psnr(DecodeWithDcmdjpeg(folder, out), both), kMinimumPsnr);

    // Our own output opens again, knows it is JPEG, and is not re-encoded twice.
    DicomEditObject again;
    ASSERT_TRUE(again.Open(out));
    EXPECT_TRUE(again.IsComplete());
    EXPECT_EQ(again.SourceSyntax(), DicomEditObject::kJpegBaseline);
    const std::string twice = folder.File("twice.dcm");
    ASSERT_TRUE(again.WriteConverted(twice, DicomEditObject::kJpegBaseline));
    // Byte-for-byte equality shows that an already baseline source is passed through and not
    // encoded a second time.
    EXPECT_EQ(ReadBytes(twice), ReadBytes(out));
}

// Colour sources stored pixel by pixel and plane by plane must keep their
// colours: dcmdjpeg's RGB result is compared with the source pixels.
TEST(DicomEditConvert, ColourSourcesKeepTheirColoursInEitherPlanarConfiguration) {
    const int width = 40, height = 32;
    // Each planar configuration gets its own temporary folder, so file names may repeat between
    // passes.
    for (int planar : {0, 1}) {
        SCOPED_TRACE("planar configuration " + std::to_string(planar));
        TempFolder folder;
        const std::vector<std::vector<std::uint8_t>> frames = {MakeFrame(width, height, 3, 0)};
        const std::string source = MakeImage(folder, "rgb.dcm", width, height, 3, frames, planar);
        const std::string out = folder.File("rgb_jpeg.dcm");
        ASSERT_TRUE(ConvertToBaseline(source, out));
        // Whatever the source layout, the output declares planar configuration 0 and YBR_FULL_422.
        EXPECT_EQ(DumpValue(out, "0028,0006").value_or(""), "0");
        EXPECT_EQ(DumpValue(out, "0028,0004").value_or(""), "[YBR_FULL_422]");
        // The bound is 30 instead of kMinimumPsnr, leaving room for colour conversion and
        // subsampling.
        EXPECT_GE(Psnr(DecodeWithDcmdjpeg(folder, out), frames[0]), 30.0);
    }
}

// Sources whose pixel data are already encapsulated are written unchanged:
// same syntax, same fragments, no stamp.
TEST(DicomEditConvert, EncapsulatedSourcesAreWrittenUnchanged) {
    TempFolder folder;
    const std::string native = MakeImage(folder, "native.dcm", 32, 32, 1, {MakeFrame(32, 32, 1, 0)});
    const std::string lossless = folder.File("lossless.dcm");
    // dcmcjpeg's default output gives the lossless case whose syntax is listed below.
    ASSERT_TRUE(RunTool("dcmcjpeg " + Quote(native) + " " + Quote(lossless) + " 2>&1"));
    struct Case {
        std::string source;
        std::string syntax;
    } cases[] = {
        {lossless, "=JPEGLossless:Non-hierarchical-1stOrderPrediction"},
        {Pydicom("SC_rgb_jpeg_dcmtk.dcm"), "=JPEGBaseline"},
        {Pydicom("MR_small_RLE.dcm"), "=RLELossless"},
        {Pydicom("JPEG-lossy.dcm"), "=JPEGExtended:Process2+4"},
        {Pydicom("JPEG2000.dcm"), "=JPEG2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        DicomEditObject object;
        // The same output path is reused and overwritten for each case.
        const std::string out = folder.File("unchanged.dcm");
        ASSERT_TRUE(ConvertToBaseline(object, c.source, out));
        // After writing, the object reports that it did not convert the source.
        EXPECT_FALSE(object.IsConverting());
        EXPECT_EQ(DumpValue(out, "0002,0010").value_or(""), c.syntax);
        // Maker and model are compared as optionals, so a value absent in the source must also be
        // absent in the output. This shows no stamp was added.
        EXPECT_EQ(DumpValue(out, "0008,0070"), DumpValue(c.source, "0008,0070"));
        EXPECT_EQ(DumpValue(out, "0008,1090"), DumpValue(c.source, "0008,1090"));
        const Encapsulated written = Extract(folder, out);
        ASSERT_FALSE(written.fragments.empty());
        // A separate folder keeps the source's items apart from the items folder that Extract
        // uses.
        const std::string into = folder.File("source_items");
        std::filesystem::remove_all(into);
        std::filesystem::create_directory(into);
        ASSERT_TRUE(RunTool("dcmdump -q +W " + Quote(into) + " " + Quote(c.source) + " >/dev/null 2>&1"));
        const std::string stem = into + "/" + std::filesystem::path(c.source).filename().string();
        // The offset table and every fragment must equal the source's byte for byte.
        EXPECT_EQ(written.table, ReadBytes(stem + ".0.raw"));
        for (std::size_t i = 0; i < written.fragments.size(); ++i)
            EXPECT_EQ(written.fragments[i], ReadBytes(stem + "." + std::to_string(i + 1) + ".raw")) << i;
    }
}

// Baseline JPEG, RLE and lossless JPEG files asked for the native syntax (a raw
// series stamped) are written as they are, readable by the system's own reader.
TEST(DicomEditConvert, CompressedSourcesOfANativeTargetStayAsTheyAre) {
    TempFolder folder;
    const std::string native = MakeImage(folder, "native.dcm", 32, 32, 1, {MakeFrame(32, 32, 1, 0)});
    const std::string lossless = folder.File("lossless.dcm");
    ASSERT_TRUE(RunTool("dcmcjpeg " + Quote(native) + " " + Quote(lossless) + " 2>&1"));
    const std::pair<std::string, const char*> cases[] = {
        {Pydicom("SC_rgb_jpeg_dcmtk.dcm"), "=JPEGBaseline"},
        {Pydicom("MR_small_RLE.dcm"), "=RLELossless"},
        {lossless, "=JPEGLossless:Non-hierarchical-1stOrderPrediction"},
    };
    for (const auto& [source, syntax] : cases) {
        SCOPED_TRACE(source);
        DicomEditObject object;
        ASSERT_TRUE(object.Open(source));
        const std::string out = folder.File("kept.dcm");
        // The target is a native syntax, but compressed sources keep their own syntax, as the next
        // check shows.
        ASSERT_TRUE(object.WriteConverted(out, DicomEditObject::kImplicitLittleEndian));
        EXPECT_EQ(DumpValue(out, "0002,0010").value_or(""), syntax);
        DicomEditObject reread;
        EXPECT_TRUE(reread.Open(out));
        // Reopening shows the kept file is still complete for the shell's reader.
        EXPECT_TRUE(reread.IsComplete());
    }
}

TEST(DicomEditConvert, RefusedConversionsWriteNothing) {
    TempFolder folder;
    // "+ti" writes the source as implicit VR, so an explicit little-endian target is a different
    // native syntax.
    const std::string grey = MakeImage(folder, "grey.dcm", 16, 16, 1, {MakeFrame(16, 16, 1, 0)}, 0, "+ti");
    struct Case {
        std::string source;
        std::string target;
        const char* why;
    } cases[] = {
        {grey, std::string(DicomEditObject::kExplicitLittleEndian), "a native target other than the source's"},
        {grey, "1.2.840.10008.1.2.4.70", "a lossless target"},
        {Pydicom("CT_small.dcm"), std::string(DicomEditObject::kJpegBaseline), "16 signed bits do not fit"},
        {Pydicom("MR_small.dcm"), std::string(DicomEditObject::kJpegBaseline), "16 bits do not fit"},
        {Pydicom("liver_1frame.dcm"), std::string(DicomEditObject::kJpegBaseline), "1-bit samples"},
        {Pydicom("SC_ybr_full_422_uncompressed.dcm"), std::string(DicomEditObject::kJpegBaseline),
         "subsampled colour holds fewer bytes than a full frame"},
        {Pydicom("JPEG-lossy.dcm"), std::string(DicomEditObject::kImplicitLittleEndian),
         "extended JPEG cannot become native"},
        {Pydicom("JPEG2000.dcm"), std::string(DicomEditObject::kImplicitLittleEndian), "JPEG 2000 cannot become native"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DicomEditObject object;
        ASSERT_TRUE(object.Open(c.source));
        // The reason text is part of the name, so each case checks its own path and not a file
        // left by an earlier case.
        const std::string out = folder.File(std::string("refused ") + c.why);
        // Each refusal must both return false and leave no file behind.
        EXPECT_FALSE(object.WriteConverted(out, c.target));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(DicomEditConvert, MissingCodecLibraryFailsTheWrite) {
    TempFolder folder;
    const std::string grey = MakeImage(folder, "grey.dcm", 16, 16, 1, {MakeFrame(16, 16, 1, 0)});
    DicomEditObject object;
    ASSERT_TRUE(object.Open(grey));
    // Program folder is pointed at the temporary folder so the codec library cannot be found.
    platform::SetProgramFolder(folder.Path());  // no codec libraries there
    const std::string out = folder.File("nocodec.dcm");
    EXPECT_FALSE(object.WriteConverted(out, DicomEditObject::kJpegBaseline));
    // Restored right after the write, before any check, so later tests load codecs from the
    // default folder.
    platform::SetProgramFolder(std::nullopt);
    // The error text must contain the library name searched for.
    EXPECT_NE(object.LastError().find("Marrowin08"), std::string::npos) << object.LastError();
    EXPECT_FALSE(std::filesystem::exists(out));
    // Only the three inputs remain, so a failed write leaves no partial or temporary output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3);  // dump, raw, source
}

// 12 bits in 16-bit containers go to the 12-bit codec, whose frames are JPEG
// extended, and the file says so. Bits above the high bit are not part of the
// sample: they are masked off, not clipped to 4095. Samples whose high bit is
// not bits stored - 1 are refused.
TEST(DicomEditConvert, TwelveBitSamplesBecomeExtendedJpeg) {
    TempFolder folder;
    const int width = 48, height = 40;
    struct Case {
        const char* name;
        // Bits OR-ed above the 12 stored bits into some samples.
        std::uint16_t above;  // bits set above bit 11 in some samples
    } cases[] = {{"clean", 0}, {"bit 12 set", 0x1000}, {"bits 12-15 set", 0xF000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> raw;
        std::vector<std::uint16_t> samples;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The largest value, at x=47 and y=39, is 600+1880+1170 = 3650, so every sample
                // fits in 12 bits.
                const std::uint16_t v = std::uint16_t(600 + x * 40 + y * 30);
                samples.push_back(v);
                // Only pixels where (x+y)%3 is 0 get the extra bits, for example (0,0) and (1,2).
                const std::uint16_t stored = std::uint16_t(v | ((x + y) % 3 == 0 ? c.above : 0));
                // Low byte first, matching the little-endian explicit syntax that "+te" selects.
                raw.push_back(std::uint8_t(stored));
                raw.push_back(std::uint8_t(stored >> 8));
            }
        const std::string rawFile = folder.File("twelve.raw");
        WriteBytes(rawFile, raw);
        // The bit lines become 16 allocated, 12 stored and high bit 11. Replacing the two
        // characters "OB" leaves " =", so the pixel data becomes OW while still reading from the
        // file.
        std::string dump = ImageDump(width, height, 1, 1, rawFile);
        dump.replace(dump.find(kEightBits), kEightBits.size(),
                     "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11");
        dump.replace(dump.find("OB ="), 2, "OW");
        const std::string source = MakeWithDump2dcm(folder, "twelve.dcm", dump, "+te");
        ASSERT_FALSE(source.empty());
        const std::string out = folder.File("twelve_jpeg.dcm");
        ASSERT_TRUE(ConvertToBaseline(source, out));
        // Twelve-bit samples are written with the extended syntax even though baseline was
        // requested.
        EXPECT_EQ(DumpValue(out, "0002,0010").value_or(""), "=JPEGExtended:Process2+4");
        const std::vector<std::uint8_t> decoded = DecodeWithDcmdjpeg(folder, out);
        ASSERT_EQ(decoded.size(), raw.size());
        double sum = 0;
        int largest = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Decoded samples are compared with v without the extra bits. If a sample had been
            // clipped to 4095 instead of masked, the difference would be large and would break the
            // bound of 2.
            const int d = int(decoded[2 * i] | (decoded[2 * i + 1] << 8)) - int(samples[i]);
            sum += double(d) * d;
            largest = std::max(largest, std::abs(d));
        }
        // The peak is 4095 for 12 bits. The 1e-9 term keeps the division finite when every sample
        // matches exactly.
        const double psnr = 10.0 * std::log10(4095.0 * 4095.0 / (sum / double(samples.size()) + 1e-9));
        EXPECT_GE(psnr, kMinimumPsnr);
        EXPECT_LE(largest, 2);
    }
    // Samples in the upper bits of their container.
    const std::string rawFile = folder.File("upper.raw");
    // Constant bytes are enough, since only the header is tested.
    WriteBytes(rawFile, std::vector<std::uint8_t>(std::size_t(width) * height * 2, 0x10));
    std::string dump = ImageDump(width, height, 1, 1, rawFile);
    dump.replace(dump.find(kEightBits), kEightBits.size(),
                 "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 15");
    dump.replace(dump.find("OB ="), 2, "OW");
    const std::string upper = MakeWithDump2dcm(folder, "upper.dcm", dump, "+te");
    ASSERT_FALSE(upper.empty());
    DicomEditObject object;
    // Opening succeeds; only the converted write is refused, and it leaves no file.
    ASSERT_TRUE(object.Open(upper));
    EXPECT_FALSE(object.WriteConverted(folder.File("upper_jpeg.dcm"), DicomEditObject::kJpegBaseline));
    EXPECT_FALSE(std::filesystem::exists(folder.File("upper_jpeg.dcm")));
}

// Maker and model a file already carries (as the capture panel writes them)
// survive a converted write; only missing or empty ones get the shell's texts.
TEST(DicomEditConvert, MakerAndModelAreDefaultsOnly) {
    struct Case {
        const char* name;
        // The lines are prepended to the dump text, so an empty string leaves both elements
        // absent.
        const char* lines;  // added to the source's data set
        const char* maker;
        const char* model;
    } cases[] = {
        {"none given", "", "[Sorvanta Co& Vantorell Lab]", "[Lumidrake]"},
        {"both given", "(0008,0070) LO [VANTORELL CO.LTD]\n(0008,1090) LO [LUMIDRAKE V2.04]\n", "[VANTORELL CO.LTD]",
         "[LUMIDRAKE V2.04]"},
        {"maker empty", "(0008,0070) LO []\n(0008,1090) LO [Model X]\n", "[Sorvanta Co& Vantorell Lab]", "[Model X]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string rawFile = folder.File("grey.raw");
        WriteBytes(rawFile, MakeFrame(16, 16, 1, 0));
        const std::string dump = c.lines + ImageDump(16, 16, 1, 1, rawFile);
        const std::string source = MakeWithDump2dcm(folder, "grey.dcm", dump, "+te");
        ASSERT_FALSE(source.empty());
        const std::string out = folder.File("out.dcm");
        DicomEditObject object;
        ASSERT_TRUE(object.Open(source));
        ASSERT_TRUE(object.WriteConverted(out, DicomEditObject::kJpegBaseline)) << object.LastError();
        // NUL characters are removed so that a padding byte on odd-length values does not affect
        // the comparison.
        auto shown = [&out](const char* tag) {
            std::string value = DumpValue(out, tag).value_or("");
            value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());  // odd-length padding
            return value;
        };
        EXPECT_EQ(shown("0008,0070"), c.maker);
        EXPECT_EQ(shown("0008,1090"), c.model);
    }
}

// Nothing to re-encode: a plan is stamped and written as implicit VR, and its
// transfer syntax says so rather than naming JPEG.
TEST(DicomEditConvert, DataSetWithoutPixelDataIsStampedAndWrittenNatively) {
    TempFolder folder;
    const std::string out = folder.File("plan.dcm");
    // The plan has no pixel data, yet a baseline JPEG target is still accepted.
    ASSERT_TRUE(ConvertToBaseline(Pydicom("rtplan.dcm"), out));
    // Extra dcmdump options are passed for reading this output. The syntax must be implicit little
    // endian, not JPEG.
    EXPECT_EQ(DumpValue(out, "0002,0010", "-f -ti").value_or(""), "=LittleEndianImplicit");
    // The plan's own model name stays.
    EXPECT_EQ(DumpValue(out, "0008,1090", "-f -ti").value_or(""), "[Treatment Planning System name here]");
}
