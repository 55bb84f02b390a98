// The codec libraries loaded as the viewer loads them (dlopen from the program
// folder), checked against dcmtk's own decoders and libjpeg-turbo's tools.

#include "common/loadable/DecoderEntryPoints.h"
#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace codec::testing;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

std::string ProgramFolder()
{
    // CODEC_PROGRAM_FOLDER must be a string literal given at build time; it is pasted in front of
    // "/".
    return CODEC_PROGRAM_FOLDER "/";
}

// Owns one dlopen handle. RTLD_NOW resolves every symbol at load, so a missing dependency fails
// here instead of at the first call, and RTLD_LOCAL keeps one library's symbols from serving
// another. A load failure is a non-fatal test failure; the object stays usable and Get returns
// null. Pointers from Get are valid only while the Library lives, which is why each helper keeps
// lib alive across the call.
class Library {
public:
    explicit Library(const char* name) : m_handle(dlopen((ProgramFolder() + name).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            ADD_FAILURE() << "cannot load " << name << ": " << dlerror();
    }
    ~Library()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename F>
    F Get(const char* name) const
    {
        // Null both when the library did not load and when the symbol is missing.
        return m_handle ? reinterpret_cast<F>(dlsym(m_handle, name)) : nullptr;
    }

private:
    void* m_handle;
};

// Collects the rows a decoder delivers, back in stored (red-first) order.
struct RowSink {
    Pixels pixels;
    int calls = 0;
    // Row counters start at 1, so 0 never matches and means the callback never refuses.
    int refuseAt = 0;  // row counter at which the callback answers 0
    // Cleared when a row arrives out of sequence; never set back within one decode.
    bool orderOk = true;

    // Called once per row. calls counts every call, the refused one included. Row 1 takes the
    // geometry from the record and clears earlier values, so a reused sink starts over.
    static int Store(CodecRowRecord* record, void* context)
    {
        auto* self = static_cast<RowSink*>(context);
        ++self->calls;
        if (self->refuseAt && record->rowCounter == self->refuseAt)
            return 0;
        Pixels& p = self->pixels;
        if (record->rowCounter == 1) {
            p.columns = record->columns, p.rows = record->rows, p.samples = record->components;
            p.bitsAllocated = record->bitsPerSample;
            p.values.clear();
        }
        // The counter must be one more than the number of whole rows stored; after two rows of 61
        // grey samples there are 122 values, so the next counter must be 3.
        if (record->rowCounter != int(p.values.size() / size_t(p.columns * p.samples)) + 1)
            self->orderOk = false;
        for (int x = 0; x < record->columns; ++x) {
            for (int s = 0; s < record->components; ++s) {
                // Three-sample rows come blue, green, red.
                const int stored = record->components == 3 ? 2 - s : s;
                const int index = x * record->components + stored;
                uint16_t v;
                if (record->bitsPerSample == 16)
                    std::memcpy(&v, record->rowBuffer + 2 * index, 2);
                else
                    v = record->rowBuffer[index];
                p.values.push_back(v);
            }
        }
        return 1;
    }
};

struct MemoryStream {
    // fmemopen reads the vector's bytes in place, so bytes must outlive the stream and not be
    // resized. file may be null.
    explicit MemoryStream(std::vector<uint8_t>& bytes) : file(fmemopen(bytes.data(), bytes.size(), "rb")) {}
    ~MemoryStream()
    {
        if (file)
            fclose(file);
    }
    FILE* file;
};

// -1 when the library or its LoadJpeg export is missing; otherwise LoadJpeg's answer, which these
// tests expect to be 1 on success and 0 on failure. lib stays alive until load returns.
int DecodeJpeg(const char* library, std::vector<uint8_t>& bytes, RowSink& sink)
{
    Library lib(library);
    auto load = lib.Get<LoadJpegFunction>(kLoadJpegExport);
    if (!load)
        return -1;
    MemoryStream stream(bytes);
    return load(stream.file, &RowSink::Store, &sink);
}

class CodecLibraryTest : public ::testing::Test {
protected:

    // Compresses source with a dcmtk tool and returns the frame's fragments
    // joined; each call works in a folder of its own. Nothing, with a failure
    // naming the step, when a tool fails.
    std::optional<std::vector<uint8_t>> CompressedFrame(const SourceImage& source, const char* tool,
                                                        const char* arguments)
    {
        // The pre-increment gives frame1, frame2 and so on, so repeated calls within a test never
        // overwrite each other's c.dcm or fragment dumps.
        const std::string folder = m_folder + "/frame" + std::to_string(++m_frames);
        std::filesystem::create_directories(folder);
        auto compressed = Compress(tool, arguments, source.path, folder + "/c.dcm");
        if (!compressed) {
            ADD_FAILURE() << tool << " " << arguments << " failed";
            return std::nullopt;
        }
        auto bytes = JoinedFragments(*compressed, folder);
        if (!bytes)
            ADD_FAILURE() << "no fragments in " << *compressed;
        // Nothing is returned after the failure has already been recorded.
        return bytes;
    }

    const test_support::TempFolder m_temp;
    // Members initialise in declaration order, so m_temp must stay declared before m_folder, which
    // reads its path.
    const std::string m_folder = m_temp.Path();
    int m_frames = 0;
};

// ---- every dcmtk variant decodes like dcmtk decodes it ----

struct VariantCase {
    const char* name;
    FixtureKind kind;
    const char* tool;
    const char* arguments;
    const char* library;
    int tolerance;  // against dcmtk's decoding; 0: exact
    // When set, the decoded samples must also equal the generated source samples exactly.
    bool lossless;
};

class CodecVariantTest : public CodecLibraryTest, public ::testing::WithParamInterface<VariantCase> {};

// Source, then compressed file, then dcmtk's decoding as reference and the joined fragments as
// input, then the library's decoding compared with both.
TEST_P(CodecVariantTest, DecodesLikeDcmtk)
{
    const VariantCase& c = GetParam();
    auto source = MakeSourceImage(c.kind, m_folder, "source");
    ASSERT_TRUE(source);
    auto compressed = Compress(c.tool, c.arguments, source->path, m_folder + "/compressed.dcm");
    ASSERT_TRUE(compressed) << c.tool << " " << c.arguments;
    auto reference = ReferencePixels(*compressed, m_folder);
    ASSERT_TRUE(reference);
    auto fragments = JoinedFragments(*compressed, m_folder);
    ASSERT_TRUE(fragments);

    RowSink sink;
    // The RLE library has a different entry point: it takes the geometry from the caller and fills
    // one frame buffer instead of calling back per row. The reference supplies geometry and shape,
    // and the buffer is read back low byte first.
    if (std::string(c.library) == kCindrelLibrary) {
        Library lib(c.library);
        auto load = lib.Get<LoadRleFunction>(kLoadRleExport);
        ASSERT_TRUE(load);
        const int bytes = reference->bitsAllocated > 8 ? 2 : 1;
        // Filling with 0xEE makes any byte the decoder leaves unwritten show as a difference
        // unless the reference holds that value there.
        std::vector<uint8_t> out(size_t(reference->columns * reference->rows * reference->samples * bytes), 0xEE);
        MemoryStream stream(*fragments);
        ASSERT_EQ(load(stream.file, reference->columns, reference->rows, bytes * 8, reference->samples, out.data()), 1);
        sink.pixels = *reference;
        for (size_t i = 0; i < sink.pixels.values.size(); ++i)
            sink.pixels.values[i] = bytes == 2 ? uint16_t(out[2 * i] | out[2 * i + 1] << 8) : out[i];
    } else {
        ASSERT_EQ(DecodeJpeg(c.library, *fragments, sink), 1);
        // Row order is checked only for the row-callback libraries.
        EXPECT_TRUE(sink.orderOk);
    }
    const int difference = MaxDifference(sink.pixels, *reference);
    ASSERT_GE(difference, 0) << "shape differs";
    EXPECT_LE(difference, c.tolerance);
    // The decoded picture is the source picture (exactly for lossless syntaxes).
    if (c.lossless) {
        EXPECT_EQ(sink.pixels.values, source->pixels.values);
    }
}

// Lossless JPEG goes to kTallowinLibrary, 12-bit extended to kMarrowin12Library, baseline and
// 8-bit extended to kMarrowin08Library, and RLE to kCindrelLibrary. "+fs 1" variants split the
// frame over many fragments that JoinedFragments must join in order.
const VariantCase kVariants[] = {
    {"Grey12Lossless", FixtureKind::Grey12, "dcmcjpeg", "+e1", kTallowinLibrary, 0, true},
    {"Grey12LosslessSmallFragments", FixtureKind::Grey12, "dcmcjpeg", "+e1 +fs 1", kTallowinLibrary, 0, true},
    {"Grey12ExtendedEmptyOffsetTable", FixtureKind::Grey12, "dcmcjpeg", "+ee -ot", kMarrowin12Library, 0, false},
    {"Grey12LosslessPredictor6", FixtureKind::Grey12, "dcmcjpeg", "+el +sv 6", kTallowinLibrary, 0, true},
    {"Grey16SignedLossless", FixtureKind::Grey16Signed, "dcmcjpeg", "+e1", kTallowinLibrary, 0, true},
    {"Grey12Extended", FixtureKind::Grey12, "dcmcjpeg", "+ee", kMarrowin12Library, 0, false},
    {"Grey12ExtendedSmallFragments", FixtureKind::Grey12, "dcmcjpeg", "+ee +fs 1", kMarrowin12Library, 0, false},
    {"Grey12Baseline", FixtureKind::Grey12, "dcmcjpeg", "+eb", kMarrowin08Library, 1, false},
    {"Grey12Rle", FixtureKind::Grey12, "dcmcrle", "", kCindrelLibrary, 0, true},
    {"Grey12RleSmallFragments", FixtureKind::Grey12, "dcmcrle", "+fs 1", kCindrelLibrary, 0, true},
    {"Grey16SignedRle", FixtureKind::Grey16Signed, "dcmcrle", "", kCindrelLibrary, 0, true},
    {"Grey8Lossless", FixtureKind::Grey8, "dcmcjpeg", "+e1", kTallowinLibrary, 0, true},
    {"Grey8Baseline", FixtureKind::Grey8, "dcmcjpeg", "+eb", kMarrowin08Library, 1, false},
    {"Grey8Extended", FixtureKind::Grey8, "dcmcjpeg", "+ee", kMarrowin08Library, 1, false},
    {"Grey8Rle", FixtureKind::Grey8, "dcmcrle", "", kCindrelLibrary, 0, true},
    {"RgbLossless", FixtureKind::Rgb8, "dcmcjpeg", "+e1", kTallowinLibrary, 0, true},
    {"RgbBaseline", FixtureKind::Rgb8, "dcmcjpeg", "+eb", kMarrowin08Library, 1, false},
    {"RgbBaselineSmallFragments", FixtureKind::Rgb8, "dcmcjpeg", "+eb +fs 1", kMarrowin08Library, 1, false},
    {"RgbExtended", FixtureKind::Rgb8, "dcmcjpeg", "+ee", kMarrowin08Library, 1, false},
    {"RgbBaselineRgbColourSpace", FixtureKind::Rgb8, "dcmcjpeg", "+eb +cr", kMarrowin08Library, 1, false},
    {"RgbRle", FixtureKind::Rgb8, "dcmcrle", "", kCindrelLibrary, 0, true},
};

// Test names come from VariantCase::name, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Dcmtk, CodecVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the decoders take nothing after the frame and refuse broken input ----

TEST_F(CodecLibraryTest, JpegDecoderStopsAtEndOfImageMarker)
{
    // One 12-bit source, compressed three ways, each sent to the library for its process.
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    for (const auto& [arguments, library] :
         {std::pair{"+e1", kTallowinLibrary}, std::pair{"+ee", kMarrowin12Library}, std::pair{"+eb", kMarrowin08Library}}) {
        auto bytes = CompressedFrame(*source, "dcmcjpeg", arguments);
        ASSERT_TRUE(bytes);
        // Trim padding after EOI, then put a sentinel behind the frame.
        while (bytes->size() > 2 && !((*bytes)[bytes->size() - 2] == 0xFF && bytes->back() == 0xD9))
            bytes->pop_back();
        // The decoder must leave the stream exactly here: ftell must equal frameLength and the
        // next byte must be the first sentinel byte.
        const size_t frameLength = bytes->size();
        bytes->insert(bytes->end(), {0xAB, 0xCD, 0xEF});
        Library lib(library);
        auto load = lib.Get<LoadJpegFunction>(kLoadJpegExport);
        ASSERT_TRUE(load);
        MemoryStream stream(*bytes);
        RowSink sink;
        ASSERT_EQ(load(stream.file, &RowSink::Store, &sink), 1) << library;
        EXPECT_EQ(size_t(ftell(stream.file)), frameLength) << library;
        EXPECT_EQ(getc(stream.file), 0xAB) << library;
    }
}

// Every JPEG library gets half a lossless frame, 200 bytes of 0x42, and a start marker followed at
// once by an end marker. Each must answer 0, which also shows the library loaded, since a missing
// one gives -1.
TEST_F(CodecLibraryTest, BrokenJpegInputFailsCleanly)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    auto good = CompressedFrame(*source, "dcmcjpeg", "+e1");
    ASSERT_TRUE(good);
    std::vector<uint8_t> truncated(good->begin(), good->begin() + long(good->size() / 2));
    std::vector<uint8_t> notJpeg(200, 0x42);
    std::vector<uint8_t> noFrameHeader = {0xFF, 0xD8, 0xFF, 0xD9};
    for (const char* library : {kTallowinLibrary, kMarrowin08Library, kMarrowin12Library}) {
        for (auto* bytes : {&truncated, &notJpeg, &noFrameHeader}) {
            RowSink sink;
            EXPECT_EQ(DecodeJpeg(library, *bytes, sink), 0) << library;
        }
    }
    // A lossless 12-bit frame is not for the lossy libraries.
    RowSink sink;
    // Reusing sink is harmless: Store clears it on row 1, and only the answers are checked.
    EXPECT_EQ(DecodeJpeg(kMarrowin08Library, *good, sink), 0);
    EXPECT_EQ(DecodeJpeg(kMarrowin12Library, *good, sink), 0);
    // A callback that refuses a row ends the frame with failure.
    RowSink refusing;
    refusing.refuseAt = 5;
    EXPECT_EQ(DecodeJpeg(kTallowinLibrary, *good, refusing), 0);
    // Five calls show the decoder stopped at the first refusal and asked for no further row.
    EXPECT_EQ(refusing.calls, 5);
}

// Peak resident memory (kB) since the kernel's high-water mark was last reset.
long PeakResidentKb(const char* field = "VmHWM:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// A frame header that claims far more samples than the stream can code fails
// without a frame buffer of that size being allocated.
TEST_F(CodecLibraryTest, JpegHeaderClaimingMoreThanItsDataFailsWithoutAllocating)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    for (const char* arguments : {"+e1", "+ee"}) {
        SCOPED_TRACE(arguments);
        auto frame = CompressedFrame(*source, "dcmcjpeg", arguments);
        ASSERT_TRUE(frame);
        // Rows and columns of the SOF marker become 30000 × 30000 (1.8 GB of
        // 16-bit samples, under the 4 GB any frame is refused at).
        auto& bytes = *frame;
        // Starting after the start-of-image marker, segments are skipped by their two-byte
        // big-endian length until a marker byte pair of C3 (lossless) or C1 (extended) is found.
        size_t at = 2;
        while (at + 9 < bytes.size() && !(bytes[at] == 0xFF && (bytes[at + 1] == 0xC3 || bytes[at + 1] == 0xC1)))
            at += 2 + size_t(bytes[at + 2] << 8 | bytes[at + 3]);
        ASSERT_LT(at + 9, bytes.size()) << "no frame header";
        // Bytes at+5 to at+8 are the rows and columns fields, after the two-byte length and
        // one-byte precision; each becomes 0x7530, big-endian.
        for (size_t i = at + 5; i < at + 9; i += 2) {
            bytes[i] = 0x75;
            bytes[i + 1] = 0x30;
        }
        // Writing 5 to clear_refs resets the kernel's peak resident size; where that write fails
        // the test is skipped.
        if (!(std::ofstream("/proc/self/clear_refs") << "5"))
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        // Right after the reset the peak equals the current resident size, so peak minus before is
        // the growth during the decode; 64 MB is far below the 30000 × 30000 × 2 bytes of a full
        // frame.
        const long before = PeakResidentKb("VmRSS:");
        RowSink sink;
        const char* library = std::string(arguments) == "+e1" ? kTallowinLibrary : kMarrowin12Library;
        EXPECT_EQ(DecodeJpeg(library, bytes, sink), 0);
        EXPECT_LT(PeakResidentKb() - before, 64 * 1024) << "kB for a stream of " << bytes.size() << " bytes";
    }
}

// The RLE entry point takes geometry from the caller, so mismatched bits or sample counts are
// failure cases along with damaged streams. Each case gets a buffer of six bytes per pixel, more
// than any case needs, so a failure comes from the decoder, not a small buffer.
TEST_F(CodecLibraryTest, BrokenRleInputFailsCleanly)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "source");
    ASSERT_TRUE(source);
    auto good = CompressedFrame(*source, "dcmcrle", "");
    ASSERT_TRUE(good);
    Library lib(kCindrelLibrary);
    auto load = lib.Get<LoadRleFunction>(kLoadRleExport);
    ASSERT_TRUE(load);
    const int columns = source->pixels.columns, rows = source->pixels.rows;
    std::vector<uint8_t> out(size_t(columns * rows * 2));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int bits, samples;
    };
    std::vector<uint8_t> truncated(good->begin(), good->begin() + long(good->size() - 40));
    std::vector<uint8_t> headerOnly(good->begin(), good->begin() + 64);
    std::vector<uint8_t> overlapping = *good;
    // The RLE header holds little-endian 32-bit segment offsets after the segment count; this
    // copies the low two bytes of the first offset over those of the second.
    overlapping[8] = overlapping[4];  // second segment starts where the first does
    overlapping[9] = overlapping[5];
    const Case cases[] = {
        {"truncated", truncated, 16, 1},
        {"header only", headerOnly, 16, 1},
        {"overlapping segments", overlapping, 16, 1},
        {"segment count does not match 8 bits", *good, 8, 1},
        {"segment count does not match 3 samples", *good, 16, 3},
        {"unsupported bits", *good, 12, 1},
    };
    // Each case is copied because cases is const and fmemopen needs writable bytes.
    for (auto c : cases) {
        MemoryStream stream(c.bytes);
        std::vector<uint8_t> big(size_t(columns * rows * 6));
        EXPECT_EQ(load(stream.file, columns, rows, c.bits, c.samples, big.data()), 0) << c.name;
    }
    // Asking for more rows than the frame holds runs out of segment data.
    std::vector<uint8_t> taller(size_t(columns * (rows + 5) * 2));
    MemoryStream stream(*good);
    // The frame is decoded as five rows taller than it is, which must fail rather than succeed
    // with rows left unfilled.
    EXPECT_EQ(load(stream.file, columns, rows + 5, 16, 1, taller.data()), 0);
}

// ---- encoders ----

// Supplies rows of a generated picture to SaveJpeg.
struct RowSource {
    int columns, rows, components, bitsPerSample, colourSpace;
    std::vector<uint16_t> values;  // red first
    int setupCalls = 0;
    std::vector<int> asked;

    // A record with zero columns and rows asks for setup and is answered with geometry, colour
    // space and quality 90. Any other record asks for row rowCounter, counted from 0, which is
    // copied into rowBuffer.
    static int Fill(CodecRowRecord* record, void* context)
    {
        auto* self = static_cast<RowSource*>(context);
        if (record->columns == 0 && record->rows == 0) {
            ++self->setupCalls;
            record->columns = self->columns;
            record->rows = self->rows;
            record->bitsPerSample = self->bitsPerSample;
            record->components = self->components;
            record->colourSpace = self->colourSpace;
            record->quality = 90;
            return 1;
        }
        self->asked.push_back(record->rowCounter);
        const size_t n = size_t(self->columns * self->components);
        const uint16_t* row = self->values.data() + size_t(record->rowCounter) * n;
        for (size_t i = 0; i < n; ++i) {
            size_t from = i;
            if (self->colourSpace == kCodecBgr) {
                // For BGR, sample i takes its stored index with blue and red swapped: i=0 reads
                // index 2, i=2 reads index 0, green stays at 1.
                from = (i / 3) * 3 + (2 - i % 3);
            }
            if (self->bitsPerSample == 16)
                std::memcpy(record->rowBuffer + 2 * i, &row[from], 2);
            else
                record->rowBuffer[i] = uint8_t(row[from]);
        }
        return 1;
    }
};

RowSource Gradient(int columns, int rows, int components, int bits, int colourSpace)
{
    RowSource s{columns, rows, components, bits, colourSpace, {}, 0, {}};
    // 16-bit sources stay within 12 bits (top 4095). Each sample adds an x part up to top/2 and a
    // y part scaled by (3 − c)/3, so only the y part differs between components; for 67 columns, 8
    // bits, x=66, y=0 gives 66 × 127 / 66 = 127.
    const int top = bits == 16 ? 4095 : 255;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            for (int c = 0; c < components; ++c)
                s.values.push_back(uint16_t(x * (top / 2) / (columns - 1) + y * (top / 2) / (rows - 1) * (3 - c) / 3));
    return s;
}

struct SaveResult {
    int result = -1;  // SaveJpeg's answer; -1 when it could not be called
    long end = -1;    // the stream position SaveJpeg left
};

// Encodes source with the library's SaveJpeg into a new file at path, after lead.
SaveResult SaveToFile(const char* library, RowSource& source, const std::string& path, const char* lead = "")
{
    Library lib(library);
    auto save = lib.Get<SaveJpegFunction>(kSaveJpegExport);
    FILE* out = save ? std::fopen(path.c_str(), "wb") : nullptr;
    if (!out) {
        ADD_FAILURE() << "cannot save with " << library << " into " << path;
        return {};
    }
    std::fputs(lead, out);
    SaveResult saved;
    saved.result = save(out, &RowSource::Fill, &source);
    saved.end = std::ftell(out);
    std::fclose(out);
    return saved;
}

Pixels ToPixels(const RowSource& s)
{
    Pixels p;
    p.columns = s.columns, p.rows = s.rows, p.samples = s.components, p.bitsAllocated = s.bitsPerSample;
    // frames stays 1.
    p.values = s.values;
    return p;
}

std::optional<Pixels> ReadPnm(const std::string& path)
{
    auto bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    std::string header(bytes->begin(), bytes->begin() + long(std::min<size_t>(bytes->size(), 64)));
    char magic[3] = {};
    int columns = 0, rows = 0, maximum = 0, consumed = 0;
    // The header is parsed from at most the first 64 bytes: magic, width, height and maximum; %n
    // records the offset after the maximum.
    if (std::sscanf(header.c_str(), "%2s %d %d %d%n", magic, &columns, &rows, &maximum, &consumed) != 4)
        return std::nullopt;
    Pixels p;
    p.columns = columns, p.rows = rows, p.samples = std::string(magic) == "P6" ? 3 : 1;
    // The +1 skips the one whitespace byte after the maximum. One byte per sample, so only files
    // with maximum up to 255 match the size check; P6 gives three samples, any other magic one.
    const size_t start = size_t(consumed) + 1;
    p.values.assign(bytes->begin() + long(start), bytes->end());
    if (p.values.size() != size_t(columns * rows * p.samples))
        return std::nullopt;
    return p;
}

struct EncoderCase {
    const char* name;
    int components;
    int colourSpace;
};

class Marrowin08EncoderTest : public CodecLibraryTest, public ::testing::WithParamInterface<EncoderCase> {};

// The encoder must ask for setup once, then for rows 0 to 44 in order, and leave the stream at the
// end of what it wrote.
TEST_P(Marrowin08EncoderTest, BaselineFrameThatDjpegReads)
{
    const EncoderCase& c = GetParam();
    RowSource source = Gradient(67, 45, c.components, 8, c.colourSpace);
    const std::string path = m_folder + "/frame.jpg";
    // The frame goes at the stream's position, after "LEAD".
    const SaveResult saved = SaveToFile(kMarrowin08Library, source, path, "LEAD");
    ASSERT_EQ(saved.result, 1);
    const long end = saved.end;
    EXPECT_EQ(source.setupCalls, 1);
    ASSERT_EQ(source.asked.size(), size_t(45));
    EXPECT_EQ(source.asked.front(), 0);
    EXPECT_EQ(source.asked.back(), 44);

    auto bytes = ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(long(bytes->size()), end);
    std::vector<uint8_t> frame(bytes->begin() + 4, bytes->end());
    ASSERT_GE(frame.size(), size_t(4));
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0xD8);
    EXPECT_EQ(frame[frame.size() - 2], 0xFF);
    EXPECT_EQ(frame.back(), 0xD9);
    std::ofstream(m_folder + "/only.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    // djpeg's integer inverse DCT is the reference that our decoder must match exactly.
    ASSERT_TRUE(RunCommand("djpeg -dct int -pnm -outfile " + ShellQuote(m_folder + "/only.pnm") + " " +
                           ShellQuote(m_folder + "/only.jpg")));
    auto reference = ReadPnm(m_folder + "/only.pnm");
    ASSERT_TRUE(reference);
    RowSink sink;
    ASSERT_EQ(DecodeJpeg(kMarrowin08Library, frame, sink), 1);
    EXPECT_EQ(MaxDifference(sink.pixels, *reference), 0);
    // Quality 90 keeps a smooth picture close to the original.
    const int error = MaxDifference(*reference, ToPixels(source));
    EXPECT_GE(error, 0);
    // The frame alone (lead stripped) must start with FF D8 and end with FF D9 before djpeg reads
    // it.
    EXPECT_LE(error, 12);
}

// Rgb and Bgr give the same picture, so the Bgr case checks that the encoder undoes RowSource's
// swap.
INSTANTIATE_TEST_SUITE_P(Layouts, Marrowin08EncoderTest,
                         ::testing::Values(EncoderCase{"Grey", 1, kCodecGrey}, EncoderCase{"Rgb", 3, kCodecRgb},
                                           EncoderCase{"Bgr", 3, kCodecBgr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodecLibraryTest, Marrowin12EncodesExtendedTwelveBitFrames)
{
    RowSource source = Gradient(70, 33, 1, 16, kCodecGrey);
    const std::string path = m_folder + "/frame.jpg";
    ASSERT_EQ(SaveToFile(kMarrowin12Library, source, path).result, 1);
    auto frame = ReadWholeFile(path);
    ASSERT_TRUE(frame);
    ASSERT_GT(frame->size(), size_t(4));
    EXPECT_EQ((*frame)[frame->size() - 2], 0xFF);
    EXPECT_EQ(frame->back(), 0xD9);
    // The frame header is SOF1 with 12-bit precision.
    bool sawSof1 = false;
    // Byte i+4 is the precision field, after the marker and the two-byte length.
    for (size_t i = 2; i + 4 < frame->size(); ++i)
        if ((*frame)[i] == 0xFF && (*frame)[i + 1] == 0xC1) {
            sawSof1 = true;
            EXPECT_EQ((*frame)[i + 4], 12);
            break;
        }
    EXPECT_TRUE(sawSof1);

    // dcmtk decodes the frame when it is wrapped in a DICOM file: compare with ours.
    const std::string dump = m_folder + "/wrap.dump";
    // The frame becomes the second item of an encapsulated pixel sequence; the first, empty item
    // is the offset table.
    std::ofstream(dump) << "(0002,0010) UI =JPEGExtended:Process2+4\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                        << "(0008,0018) UI 1.2.3.4.5\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
                        << "(0028,0010) US 33\n(0028,0011) US 70\n(0028,0100) US 16\n(0028,0101) US 12\n"
                        << "(0028,0102) US 11\n(0028,0103) US 0\n"
                        << "(7fe0,0010) OB (PixelSequence)\n(fffe,e000) pi \n(fffe,e000) pi =" << path << "\n"
                        << "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    // When wrapping fails, only the dcmtk comparison is skipped; our decoding is still checked
    // against the source with a tolerance of 60.
    auto wrapped = RunCommand("dump2dcm -q +te " + ShellQuote(dump) + " " + ShellQuote(m_folder + "/wrap.dcm") +
                              " && echo ok");
    RowSink sink;
    ASSERT_EQ(DecodeJpeg(kMarrowin12Library, *frame, sink), 1);
    EXPECT_LE(MaxDifference(sink.pixels, ToPixels(source)), 60);
    if (wrapped) {
        auto reference = ReferencePixels(m_folder + "/wrap.dcm", m_folder);
        ASSERT_TRUE(reference);
        EXPECT_EQ(MaxDifference(sink.pixels, *reference), 0);
    }
}

TEST_F(CodecLibraryTest, EncodersRefuseRecordsTheyCannotEncode)
{
    struct Case {
        const char* library;
        RowSource source;
    };
    // Sixteen-bit samples, two components and colour space 99 for the 8-bit encoder; four
    // components and zero columns for the 12-bit one.
    const Case cases[] = {
        {kMarrowin08Library, Gradient(8, 8, 1, 16, kCodecGrey)},  // 12-bit samples are not baseline
        {kMarrowin08Library, Gradient(8, 8, 2, 8, kCodecGrey)},
        {kMarrowin08Library, Gradient(8, 8, 3, 8, 99)},
        {kMarrowin12Library, Gradient(8, 8, 4, 16, kCodecGrey)},
        {kMarrowin12Library, RowSource{0, 8, 1, 16, kCodecGrey, {}, 0, {}}},
    };
    // Cases are copied because Fill needs a writable context.
    for (auto c : cases) {
        Library lib(c.library);
        auto save = lib.Get<SaveJpegFunction>(kSaveJpegExport);
        ASSERT_TRUE(save);
        FILE* out = tmpfile();
        ASSERT_TRUE(out);
        EXPECT_EQ(save(out, &RowSource::Fill, &c.source), 0) << c.library;
        // asked stays empty: the encoder must refuse after the setup call and before asking for
        // any row.
        EXPECT_TRUE(c.source.asked.empty());
        fclose(out);
    }
}

}  // namespace
