#include "viewer/image/loading/FrameDecoder.h"

#include "platform/core/Log.h"
#include "platform/dicom/ElementHeader.h"
#include "platform/handles/GlobalMemory.h"
#include "viewer/image/DrawUtil.h"
#include "viewer/image/loading/CodecLibrary.h"
#include "viewer/image/loading/PictureProblem.h"

#include <immintrin.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kBigEndianSyntax = "1.2.840.10008.1.2.2";
constexpr const char* kRleSyntax = "1.2.840.10008.1.2.5";
constexpr uint64_t kLargestFrameBytes = uint64_t(1) << 30;
// A PackBits run of two bytes repeats one byte at most 128 times: no RLE frame
// expands to more than 64 times its compressed bytes.
constexpr uint64_t kLargestRleExpansion = 64;

size_t Align4(size_t n) { return (n + 3) / 4 * 4; }

// A sentence for the log built from its pieces.
class Said {
public:
    template <class T>
    Said& operator<<(const T& piece)
    {
        m_text << piece;
        return *this;
    }
    operator std::string() const { return m_text.str(); }

private:
    std::ostringstream m_text;
};

// Where decoded rows go: the locked buffer and its layout for this frame.
struct RowTarget {
    CImageObject* image = nullptr;
    int columns = 0, rows = 0;  // source size
    int samples = 1;
    int sampleBytes = 1;
    int width = 0, height = 0;  // decoded size
    int bytesPerPixel = 1;
    int turns = 0;
    bool raw = false;
    uint8_t* pixels = nullptr;  // raw samples, or the DIB's first row
    size_t pixelBytes = 0;
    size_t stride = 0;          // DIB row stride
    int lastRow = -1;
    int nextRow = 0;                // JPEG rows: the next destination row to fill
    std::vector<int> sourceColumn;  // per destination column
    platform::LockedMemory lock;
};

// Places one source row (already in destination sample order, B bytes per
// pixel) as destination row y.
void PlaceRow(RowTarget& t, const uint8_t* source, int y)
{
    if (y < 0 || y >= t.height)
        return;
    const size_t b = size_t(t.bytesPerPixel);
    if (t.raw) {
        uint8_t* out = t.pixels + size_t(y) * size_t(t.width) * b;
        if (t.width == t.columns) {
            std::memcpy(out, source, size_t(t.width) * b);
        } else {
            for (int x = 0; x < t.width; ++x)
                std::memcpy(out + size_t(x) * b, source + size_t(t.sourceColumn[size_t(x)]) * b, b);
        }
        return;
    }
    const int w = t.width, h = t.height;
    if (t.turns == 0 && w == t.columns) {
        // Unturned at full width: the DIB row (bottom up) is the source row.
        const size_t at = size_t(h - 1 - y) * t.stride, bytes = size_t(w) * b;
        if (at + bytes <= t.pixelBytes)
            std::memcpy(t.pixels + at, source, bytes);
        return;
    }
    for (int x = 0; x < w; ++x) {
        size_t row, byte;
        switch (t.turns) {
        default:
        case 0: row = size_t(h - 1 - y), byte = b * size_t(x); break;
        case 1: row = size_t(x), byte = b * size_t(y); break;
        case 2: row = size_t(y), byte = b * size_t(w - 1 - x); break;
        case 3: row = size_t(w - 1 - x), byte = b * size_t(h - 1 - y); break;
        }
        const size_t at = row * t.stride + byte;
        if (at + b > t.pixelBytes)
            return;
        std::memcpy(t.pixels + at, source + size_t(t.sourceColumn[size_t(x)]) * b, b);
    }
}

// Reverses the samples of each pixel (stored red, green, blue → DIB blue, green, red).
void ReversePixels(uint8_t* row, int count, int samples, int sampleBytes)
{
    if (samples != 3)
        return;
    const size_t s = size_t(sampleBytes), p = 3 * s;
    for (int x = 0; x < count; ++x) {
        uint8_t* px = row + size_t(x) * p;
        for (size_t i = 0; i < s; ++i)
            std::swap(px[i], px[2 * s + i]);
    }
}

void SwapSampleBytes(uint8_t* row, size_t samples)
{
    for (size_t i = 0; i < samples; ++i)
        std::swap(row[2 * i], row[2 * i + 1]);
}

std::string Trimmed(const std::string& text)
{
    const size_t end = text.find_last_not_of(" \0", std::string::npos, 2);
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Native 8-bit YBR_FULL_422: two pixels share one Cb and one Cr sample, stored
// as Y1 Y2 Cb Cr (two bytes per pixel, whatever samples per pixel says).
bool IsNativeYbr422(const CImageObject& image)
{
    return image.m_fragmentOffsets.empty() && image.m_samplesPerPixel == 3 && image.m_bitsAllocated == 8 &&
           Trimmed(image.m_photometric) == "YBR_FULL_422";
}

size_t Ybr422RowBytes(int columns) { return size_t(columns + 1) / 2 * 4; }

uint8_t ClampSample(double v) { return v < 0.0 ? 0 : v > 255.0 ? 255 : uint8_t(v); }

// Full-range YCbCr to red, green, blue (ITU-R BT.601 with full-range samples),
// truncated like the DICOM toolkits' own conversion.
void YbrToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb)
{
    const double Y = y, Cb = cb, Cr = cr;
    rgb[0] = ClampSample(Y + 1.4020 * Cr - 0.7010 * 255.0);
    rgb[1] = ClampSample(Y - 0.3441 * Cb - 0.7141 * Cr + 0.5291 * 255.0);
    rgb[2] = ClampSample(Y + 1.7720 * Cb - 0.8859 * 255.0);
}

// Expands one stored YBR_FULL_422 row into red, green, blue pixels.
void Ybr422RowToRgb(const uint8_t* stored, int columns, uint8_t* rgb)
{
    for (int x = 0; x < columns; ++x) {
        const uint8_t* pair = stored + size_t(x / 2) * 4;
        YbrToRgb(pair[x % 2], pair[2], pair[3], rgb + size_t(x) * 3);
    }
}

// The decoded size, reduced when a side exceeds the largest unreduced side.
void DecodedSize(const CImageObject& image, int& w, int& h)
{
    w = image.m_columns;
    h = image.m_rows;
    if (w > kLargestUnreducedSide || h > kLargestUnreducedSide) {
        if (w >= h) {
            h = std::max(1, MulDiv(h, kReducedSide, w));
            w = kReducedSide;
        } else {
            w = std::max(1, MulDiv(w, kReducedSide, h));
            h = kReducedSide;
        }
    }
}

bool LockTarget(CImageObject* image, RowTarget& t)
{
    t.image = image;
    t.columns = image->m_columns;
    t.rows = image->m_rows;
    t.samples = image->m_samplesPerPixel;
    t.sampleBytes = (image->m_bitsAllocated + 7) / 8;
    t.bytesPerPixel = t.sampleBytes * t.samples;
    t.width = image->m_decodedWidth;
    t.height = image->m_decodedHeight;
    t.turns = image->QuarterTurns();
    t.raw = image->m_bitsAllocated > 8;
    t.sourceColumn.resize(size_t(t.width));
    for (int x = 0; x < t.width; ++x)
        t.sourceColumn[size_t(x)] = std::clamp(MulDiv(x, t.columns, t.width), 0, t.columns - 1);
    if (t.raw) {
        t.lock = platform::GlobalMemory::Lock(image->m_rawBuffer);
        if (!t.lock)
            return false;
        t.pixels = t.lock.Data();
        t.pixelBytes = t.lock.Size();
        return t.pixelBytes >= size_t(t.width) * size_t(t.height) * size_t(t.bytesPerPixel);
    }
    t.lock = platform::GlobalMemory::Lock(image->m_displayDib);
    if (!t.lock)
        return false;
    const size_t header = 40 + (t.samples == 1 ? 1024 : 0);
    if (t.lock.Size() <= header)
        return false;
    t.pixels = t.lock.Data() + header;
    t.pixelBytes = t.lock.Size() - header;
    const bool sideways = t.turns == 1 || t.turns == 3;
    t.stride = Align4(size_t(t.bytesPerPixel) * size_t(sideways ? t.height : t.width));
    return true;
}

void ClearTarget(RowTarget& t)
{
    if (t.pixels)
        std::memset(t.pixels, 0, t.pixelBytes);
}

// Joins the values of the frame's fragment items, from its first item up to
// the next frame's first item or the end of the sequence.
bool ReadFrameFragments(FILE* file, const CImageObject& image, int frame, std::vector<uint8_t>& out)
{
    const auto& offsets = image.m_fragmentOffsets;
    const uint64_t base = image.m_pixelDataOffset;
    const uint64_t end = size_t(frame) + 1 < offsets.size() ? offsets[size_t(frame) + 1] : UINT64_MAX;
    uint64_t at = offsets[size_t(frame)];
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t fileSize = ftello(file);
    if (fileSize < 0 || fseeko(file, off_t(base + at), SEEK_SET) != 0)
        return false;
    out.clear();
    while (at < end) {
        // Items carry a 4-byte length in every encoding; encapsulated data is little endian.
        uint8_t bytes[8];
        platform::ElementHeader header;
        if (std::fread(bytes, 1, 8, file) != 8 ||
            platform::ReadElementHeader(bytes, 8, platform::kExplicitLittle, platform::StandardLengthField, header) !=
                platform::HeaderRead::Read)
            break;
        const uint32_t length = header.length;
        if (header.tag != platform::kItemTag || length == platform::kUndefinedLength)
            break;
        // An item cannot hold more than the file has left.
        const off_t here = ftello(file);
        if (out.size() + length > kLargestFrameBytes || here < 0 || uint64_t(length) > uint64_t(fileSize - here))
            return false;
        const size_t start = out.size();
        out.resize(start + length);
        if (std::fread(out.data() + start, 1, length, file) != length)
            return false;
        at += 8 + uint64_t(length);
    }
    return !out.empty();
}

struct MemoryFile {
    explicit MemoryFile(std::vector<uint8_t>& bytes) : file(fmemopen(bytes.data(), bytes.size(), "rb")) {}
    ~MemoryFile()
    {
        if (file)
            std::fclose(file);
    }
    FILE* file;
};

// The JPEG library for a frame: lossless frames to the lossless decoder,
// others by their sample precision.
const char* JpegLibraryFor(const std::vector<uint8_t>& bytes)
{
    size_t pos = 2;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return nullptr;
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0xFF)
            return nullptr;
        const int marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return nullptr;
        const size_t length = size_t(bytes[pos + 2] << 8 | bytes[pos + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (pos + 5 > bytes.size())
                return nullptr;
            const int precision = bytes[pos + 4];
            if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF)
                return kTallowinLibrary;
            return precision <= 8 ? kMarrowin08Library : kMarrowin12Library;
        }
        pos += 2 + length;
    }
    return nullptr;
}

// A three-component JPEG stream without a JFIF or Adobe marker leaves its colour
// space to a guess, which the JPEG libraries make as YCbCr. When the image says
// its samples are RGB, an Adobe marker saying "no colour transform" is put right
// after the start-of-image marker, so every library decodes them as stored.
void MarkStoredRgb(std::vector<uint8_t>& bytes)
{
    size_t pos = 2;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return;
    while (pos + 4 <= bytes.size()) {
        if (bytes[pos] != 0xFF)
            return;
        const int marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = size_t(bytes[pos + 2] << 8 | bytes[pos + 3]);
        const auto says = [&](const char* name, size_t size) {
            return pos + 4 + size <= bytes.size() && std::memcmp(bytes.data() + pos + 4, name, size) == 0;
        };
        if ((marker == 0xE0 && says("JFIF", 5)) || (marker == 0xEE && says("Adobe", 5)))
            return;  // the stream names its own colour space
        pos += 2 + length;
    }
    static const uint8_t kAdobeNoTransform[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b',
                                                'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.begin() + 2, std::begin(kAdobeNoTransform), std::end(kAdobeNoTransform));
}

bool IsJpegSyntax(const std::string& syntax)
{
    return syntax == "1.2.840.10008.1.2.4.50" || syntax == "1.2.840.10008.1.2.4.51" ||
           syntax == "1.2.840.10008.1.2.4.57" || syntax == "1.2.840.10008.1.2.4.70";
}

bool DecodeRle(std::vector<uint8_t>& bytes, RowTarget& t, std::string& why)
{
    CodecLibrary library(kCindrelLibrary);
    auto load = library.Get<LoadRleFunction>(kLoadRleExport);
    if (!load) {
        why = Said() << "the RLE decoder library " << kCindrelLibrary << " is missing";
        return false;
    }
    const uint64_t size = uint64_t(t.columns) * uint64_t(t.rows) * uint64_t(t.bytesPerPixel);
    if (size > kLargestFrameBytes || size > uint64_t(bytes.size()) * kLargestRleExpansion) {
        why = Said() << "an RLE frame of " << t.columns << " x " << t.rows << " cannot come from " << bytes.size()
                     << " compressed bytes";
        return false;
    }
    std::vector<uint8_t> frame(size_t(size), 0);
    MemoryFile in(bytes);
    if (!in.file || !load(in.file, t.columns, t.rows, t.sampleBytes * 8, t.samples, frame.data())) {
        why = "the RLE decoder refused the frame";
        return false;
    }
    const size_t rowBytes = size_t(t.columns) * size_t(t.bytesPerPixel);
    for (int y = 0; y < t.height; ++y) {
        uint8_t* row = frame.data() + size_t(std::clamp(MulDiv(y, t.rows, t.height), 0, t.rows - 1)) * rowBytes;
        if (!t.raw)
            ReversePixels(row, t.columns, t.samples, t.sampleBytes);
        PlaceRow(t, row, y);
        if (!t.raw)
            ReversePixels(row, t.columns, t.samples, t.sampleBytes);  // a row may be sampled twice
    }
    return true;
}

bool DecodeJpeg(std::vector<uint8_t>& bytes, RowTarget& t, std::string& why)
{
    const char* name = JpegLibraryFor(bytes);
    if (!name) {
        why = "the fragment holds no JPEG frame header";
        return false;
    }
    if (t.samples == 3 && Trimmed(t.image->m_photometric) == "RGB")
        MarkStoredRgb(bytes);
    CodecLibrary library(name);
    auto load = library.Get<LoadJpegFunction>(kLoadJpegExport);
    if (!load) {
        why = Said() << "the JPEG decoder library " << name << " is missing";
        return false;
    }
    MemoryFile in(bytes);
    t.lastRow = -1;
    t.nextRow = 0;
    if (!in.file || load(in.file, &StoreDecodedRow, &t) == 0 || t.nextRow != t.height) {
        // The rows the decoder delivered, when any, were placed before it stopped.
        why = Said() << name << " did not decode the frame (" << t.nextRow << " of " << t.height << " rows placed)";
        return false;
    }
    return true;
}

// Reads up to count bytes at offset: at the offset on the stream's descriptor
// (one system call, the stream's buffer and position left alone) or, where
// that cannot be done (a memory stream, a pipe), through the stream. The
// number of bytes read.
size_t ReadAt(FILE* file, uint64_t offset, uint8_t* to, size_t count)
{
    size_t got = 0;
    const int descriptor = fileno(file);
    while (descriptor >= 0 && got < count) {
        const ssize_t n = pread(descriptor, to + got, count - got, off_t(offset + got));
        if (n > 0)
            got += size_t(n);
        else if (n == 0)
            return got;
        else if (errno != EINTR)
            break;
    }
    if (got < count && fseeko(file, off_t(offset + got), SEEK_SET) == 0)
        got += std::fread(to + got, 1, count - got, file);
    return got;
}

// Whole frames of deeper samples in stored order at their full size (the
// common case): one read straight into the raw buffer. What the file does not
// hold stays zero, as row by row.
bool DecodeNativeWhole(FILE* file, uint64_t position, bool swap, RowTarget& t)
{
    const size_t total = size_t(t.columns) * size_t(t.bytesPerPixel) * size_t(t.rows);
    if (total > t.pixelBytes)
        return false;
    const size_t got = ReadAt(file, position, t.pixels, total);
    std::memset(t.pixels + got, 0, total - got);
    if (swap)
        SwapSampleBytes(t.pixels, total / 2);
    return true;
}

// Native deeper frames in stored order at their full size: read whole.
bool ReadsWholeFrame(const CImageObject& image)
{
    int w = 0, h = 0;
    DecodedSize(image, w, h);
    return image.m_fragmentOffsets.empty() && image.m_bitsAllocated > 8 && !IsNativeYbr422(image) &&
           !(image.m_samplesPerPixel == 3 && image.m_planarConfiguration == 1) && w == image.m_columns &&
           h == image.m_rows;
}

bool DecodeNative(FILE* file, uint64_t position, const std::string& syntax, RowTarget& t)
{
    const size_t rowBytes = size_t(t.columns) * size_t(t.bytesPerPixel);
    if (t.raw && ReadsWholeFrame(*t.image) &&
        DecodeNativeWhole(file, position, t.sampleBytes == 2 && syntax == kBigEndianSyntax, t))
        return true;
    std::vector<uint8_t> row(rowBytes);
    const bool swap = t.sampleBytes == 2 && syntax == kBigEndianSyntax;
    const bool ybr422 = IsNativeYbr422(*t.image);
    const bool planes = !ybr422 && t.samples == 3 && t.image->m_planarConfiguration == 1;
    std::vector<uint8_t> stored(ybr422 ? Ybr422RowBytes(t.columns) : 0);
    for (int y = 0; y < t.height; ++y) {
        const uint64_t r = uint64_t(std::clamp(MulDiv(y, t.rows, t.height), 0, t.rows - 1));
        std::fill(row.begin(), row.end(), 0);
        if (ybr422) {
            std::fill(stored.begin(), stored.end(), 0);
            if (fseeko(file, off_t(position + r * stored.size()), SEEK_SET) == 0)
                (void)std::fread(stored.data(), 1, stored.size(), file);
            Ybr422RowToRgb(stored.data(), t.columns, row.data());
        } else if (planes) {
            // Plane p holds rows × columns samples of one colour.
            const size_t s = size_t(t.sampleBytes);
            std::vector<uint8_t> plane(size_t(t.columns) * s);
            for (int p = 0; p < 3; ++p) {
                const uint64_t at = position + uint64_t(p) * uint64_t(t.columns) * uint64_t(t.rows) * s +
                                    r * uint64_t(t.columns) * s;
                std::fill(plane.begin(), plane.end(), 0);
                if (fseeko(file, off_t(at), SEEK_SET) == 0)
                    (void)std::fread(plane.data(), 1, plane.size(), file);
                for (int x = 0; x < t.columns; ++x)
                    std::memcpy(row.data() + size_t(x) * 3 * s + size_t(p) * s, plane.data() + size_t(x) * s, s);
            }
        } else {
            if (fseeko(file, off_t(position + r * rowBytes), SEEK_SET) == 0)
                (void)std::fread(row.data(), 1, rowBytes, file);  // short reads leave zeros
        }
        if (swap)
            SwapSampleBytes(row.data(), size_t(t.columns) * size_t(t.samples));
        if (!t.raw)
            ReversePixels(row.data(), t.columns, t.samples, t.sampleBytes);
        PlaceRow(t, row.data(), y);
    }
    return true;
}

// Sixteen samples at a time where the processor has AVX2: brings the first
// samples to their stored range like NormalizeSamples and widens
// [minimum, maximum] by them; the number of samples done (0 without AVX2).
__attribute__((target("avx2"))) size_t NormaliseAvx2(uint16_t* samples, size_t count, int shift, uint16_t mask,
                                                     uint16_t sign, uint32_t& minimum, uint32_t& maximum)
{
    const __m256i laneMask = _mm256_set1_epi16(int16_t(mask));
    const __m256i laneSign = _mm256_set1_epi16(int16_t(sign));
    const __m128i laneShift = _mm_cvtsi32_si128(shift);
    __m256i laneLow = _mm256_set1_epi16(int16_t(0xFFFF)), laneHigh = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m256i*>(samples + i);
        __m256i v = _mm256_and_si256(_mm256_srl_epi16(_mm256_loadu_si256(at), laneShift), laneMask);
        v = _mm256_xor_si256(v, laneSign);
        _mm256_storeu_si256(at, v);
        laneLow = _mm256_min_epu16(laneLow, v);
        laneHigh = _mm256_max_epu16(laneHigh, v);
    }
    if (i > 0) {
        uint16_t lows[16], highs[16];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lows), laneLow);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(highs), laneHigh);
        for (int lane = 0; lane < 16; ++lane) {
            minimum = std::min<uint32_t>(minimum, lows[lane]);
            maximum = std::max<uint32_t>(maximum, highs[lane]);
        }
    }
    return i;
}

size_t NormaliseWide(uint16_t* samples, size_t count, int shift, uint16_t mask, uint16_t sign, uint32_t& minimum,
                     uint32_t& maximum)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? NormaliseAvx2(samples, count, shift, mask, sign, minimum, maximum) : 0;
}

}  // namespace

bool PrepareFrameBuffer(CImageObject* image, bool zeroFill)
{
    if (!image || image->m_rows == 0 || image->m_columns == 0 ||
        (image->m_bitsAllocated != 8 && image->m_bitsAllocated != 16) ||
        (image->m_samplesPerPixel != 1 && image->m_samplesPerPixel != 3))
        return false;
    int w = 0, h = 0;
    DecodedSize(*image, w, h);
    if (w != image->m_columns || h != image->m_rows)
        image->m_decodeScale = double(std::max(w, h)) / double(std::max(image->m_columns, image->m_rows));
    image->m_decodedWidth = w;
    image->m_decodedHeight = h;
    image->m_offsetTable.clear();
    const int samples = image->m_samplesPerPixel;
    if (samples == 1 && !image->m_palette) {
        image->m_palette = std::make_unique<std::array<platform::RgbQuad, 256>>();
        for (int i = 0; i < 256; ++i)
            (*image->m_palette)[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    std::optional<std::array<platform::RgbQuad, 256>> previousPalette;
    if (image->m_displayDib != 0) {
        platform::LockedMemory old = platform::GlobalMemory::Lock(image->m_displayDib);
        if (old && old.Size() >= 40 + 1024) {
            platform::BitmapInfoHeader header;
            std::memcpy(&header, old.Data(), 40);
            if (header.biBitCount == 8) {
                previousPalette.emplace();
                std::memcpy(previousPalette->data(), old.Data() + 40, 1024);
            }
        }
        old.Unlock();
        platform::GlobalMemory::Free(image->m_displayDib);
        image->m_displayDib = 0;
    }
    const size_t b = size_t((image->m_bitsAllocated + 7) / 8) * size_t(samples);
    const size_t W = size_t(w), H = size_t(h);
    const size_t rawSize = RawBufferSize(*image);
    bool rawReady = false;
    if (image->m_rawBuffer != 0) {
        // A buffer of the same size (the next frame, or the frame again) is
        // zeroed and kept: fresh pages would cost more than the decode.
        if (image->m_bitsAllocated > 8) {
            platform::LockedMemory old = platform::GlobalMemory::Lock(image->m_rawBuffer);
            if (old && old.Size() == rawSize) {
                if (zeroFill)
                    std::memset(old.Data(), 0, rawSize);
                rawReady = true;
            }
        }
        if (!rawReady) {
            platform::GlobalMemory::Free(image->m_rawBuffer);
            image->m_rawBuffer = 0;
        }
    }
    if (image->m_bitsAllocated <= 8) {
        const size_t palette = samples == 1 ? 1024 : 0;
        const size_t bits = std::max(Align4(b * W) * (H + 2), Align4(b * H) * (W + 2));
        image->m_displayDib = platform::GlobalMemory::Alloc(40 + palette + bits + W * 6, true);
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
        if (!dib)
            return false;
        platform::BitmapInfoHeader header;
        const bool sideways = image->QuarterTurns() == 1 || image->QuarterTurns() == 3;
        header.biWidth = int32_t(sideways ? H : W);
        header.biHeight = int32_t(sideways ? W : H);
        header.biBitCount = samples == 3 ? 24 : 8;
        header.biSizeImage = uint32_t(W * H * (samples == 3 ? 3 : 1));
        std::memcpy(dib.Data(), &header, 40);
        if (palette) {
            const auto& entries = previousPalette ? *previousPalette : *image->m_palette;
            std::memcpy(dib.Data() + 40, entries.data(), 1024);
        }
    } else if (!rawReady) {
        // A caller that writes every sample itself needs only the two spare rows
        // cleared: a whole buffer zeroed first would be written twice.
        image->m_rawBuffer = platform::GlobalMemory::Alloc(rawSize, zeroFill);
        if (image->m_rawBuffer == 0)
            return false;
        if (!zeroFill) {
            platform::LockedMemory fresh = platform::GlobalMemory::Lock(image->m_rawBuffer);
            if (!fresh)
                return false;
            std::memset(fresh.Data() + H * b * W, 0, rawSize - H * b * W);
        }
    }
    // Per destination column: the source byte offset (no turn or a half turn)
    // or the DIB row's byte offset (quarter turns).
    const int turns = image->QuarterTurns();
    const size_t stride = Align4(b * ((turns == 1 || turns == 3) ? H : W));
    image->m_offsetTable.assign(std::max(W, H), 0);
    for (size_t x = 0; x < W; ++x) {
        const int32_t source = int32_t(size_t(MulDiv(int(x), image->m_columns, w)) * b);
        switch (turns) {
        case 0: image->m_offsetTable[x] = source; break;
        case 2: image->m_offsetTable[W - 1 - x] = source; break;
        case 1: image->m_offsetTable[x] = int32_t(stride * x); break;
        case 3: image->m_offsetTable[x] = int32_t(stride * (W - 1 - x)); break;
        }
    }
    return image->m_displayDib != 0 || image->m_rawBuffer != 0;
}

int StoreDecodedRow(CodecRowRecord* record, void* context)
{
    auto* t = static_cast<RowTarget*>(context);
    if (!t || !record || !record->rowBuffer || !t->pixels)
        return 0;
    // The decoder's frame must be the one the attributes describe.
    if (record->columns != t->columns || record->rows != t->rows || record->components != t->samples ||
        record->bitsPerSample != t->sampleBytes * 8 || record->rowCounter < 1 || record->rowCounter > t->rows)
        return 0;
    if (record->rowCounter == 1) {
        t->lastRow = -1;
        t->nextRow = 0;
    }
    // Destination row y shows source row MulDiv(y, rows, H), as native and RLE
    // frames do: a source row fills every destination row that samples it, and
    // rows that no destination row samples are skipped.
    const int source = record->rowCounter - 1;
    const auto sampled = [t](int y) { return std::clamp(MulDiv(y, t->rows, t->height), 0, t->rows - 1); };
    if (t->nextRow >= t->height || sampled(t->nextRow) != source)
        return 1;
    std::vector<uint8_t> reversed;
    const uint8_t* row = record->rowBuffer;
    if (t->raw && t->samples == 3) {
        // Libraries deliver blue, green, red; the raw buffer keeps the stored order.
        reversed.assign(record->rowBuffer, record->rowBuffer + size_t(t->columns) * size_t(t->bytesPerPixel));
        ReversePixels(reversed.data(), t->columns, 3, t->sampleBytes);
        row = reversed.data();
    }
    while (t->nextRow < t->height && sampled(t->nextRow) == source) {
        PlaceRow(*t, row, t->nextRow);
        t->lastRow = t->nextRow++;
    }
    return 1;
}

int NormalizeSamples(CImageObject* image)
{
    if (!image || image->m_samplesPerPixel != 1 || image->m_rawBuffer == 0 || image->m_bitsAllocated != 16)
        return 1;
    platform::LockedMemory raw = platform::GlobalMemory::Lock(image->m_rawBuffer);
    const size_t count = size_t(image->m_decodedWidth) * size_t(image->m_decodedHeight);
    if (!raw || raw.Size() < count * 2)
        return 1;
    int stored = image->m_bitsStored;
    if (stored < 1 || stored > 16)
        stored = 16;
    int high = image->m_highBit;
    if (high < stored - 1 || high > 15)
        high = stored - 1;
    const int shift = high - stored + 1;
    const uint32_t mask = (1u << stored) - 1;
    const bool isSigned = image->m_pixelRepresentation == 1;
    const uint32_t signBit = 1u << (stored - 1);
    uint32_t minimum = mask, maximum = 0;
    auto* samples = reinterpret_cast<uint16_t*>(raw.Data());
    size_t i = NormaliseWide(samples, count, shift, uint16_t(mask), uint16_t(isSigned ? signBit : 0), minimum,
                             maximum);
    // Eight samples at a time; the range is kept on samples biased by 0x8000
    // because SSE2 compares 16-bit lanes as signed.
    const __m128i laneMask = _mm_set1_epi16(int16_t(mask));
    const __m128i laneSign = _mm_set1_epi16(isSigned ? int16_t(signBit) : int16_t(0));
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    const __m128i laneShift = _mm_cvtsi32_si128(shift);
    __m128i laneLow = _mm_set1_epi16(int16_t(0x7FFF)), laneHigh = bias;
    const size_t wideEnd = i;
    for (; i + 8 <= count; i += 8) {
        auto* at = reinterpret_cast<__m128i*>(samples + i);
        __m128i v = _mm_and_si128(_mm_srl_epi16(_mm_loadu_si128(at), laneShift), laneMask);
        v = _mm_xor_si128(v, laneSign);
        _mm_storeu_si128(at, v);
        const __m128i biased = _mm_xor_si128(v, bias);
        laneLow = _mm_min_epi16(laneLow, biased);
        laneHigh = _mm_max_epi16(laneHigh, biased);
    }
    if (i > wideEnd) {
        uint16_t lows[8], highs[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(laneLow, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(laneHigh, bias));
        for (int lane = 0; lane < 8; ++lane) {
            minimum = std::min<uint32_t>(minimum, lows[lane]);
            maximum = std::max<uint32_t>(maximum, highs[lane]);
        }
    }
    for (; i < count; ++i) {
        uint32_t v = (uint32_t(samples[i]) >> shift) & mask;
        if (isSigned)
            v ^= signBit;  // two's complement in `stored` bits, offset by 2^(stored − 1)
        samples[i] = uint16_t(v);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    if (image->m_presetCount == 0 && count > 0) {
        const int width = std::max(1, int(maximum) - int(minimum) + 1);
        const int centre = isSigned ? width / 2 + image->m_rescaleIntercept - int(1u << stored) / 2 + int(minimum)
                                    : width / 2 + image->m_rescaleIntercept + int(minimum);
        image->m_windowWidth = image->m_presetWidths[0] = width;
        image->m_windowCentre = image->m_presetCentres[0] = centre;
        image->m_presetCount = 1;
    }
    return 1;
}

size_t RawBufferSize(const CImageObject& image)
{
    if (image.m_bitsAllocated <= 8)
        return 0;
    int w = 0, h = 0;
    DecodedSize(image, w, h);
    const size_t b = size_t((image.m_bitsAllocated + 7) / 8) * size_t(image.m_samplesPerPixel);
    return (size_t(h) + 2) * b * size_t(w);
}

platform::Handle MakeRawBlock(size_t size)
{
    if (size == 0)
        return 0;
    platform::Handle block = platform::GlobalMemory::Alloc(size, false);
    platform::LockedMemory memory = platform::GlobalMemory::Lock(block);
    if (!memory)
        return block;
    // One call brings every page in; where the system cannot, a write per page does.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(memory.Data()) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(memory.Data()) + size) / page * page;
#ifdef MADV_POPULATE_WRITE
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;
#endif
    if (end <= begin || madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite) != 0)
        for (size_t at = 0; at < size; at += page)
            memory.Data()[at] = 0;
    return block;
}

void AdoptRawBlock(CImageObject* image, platform::Handle block)
{
    if (block == 0)
        return;
    const size_t size = image ? RawBufferSize(*image) : 0;
    if (!image || image->m_rawBuffer != 0 || size == 0 || platform::GlobalMemory::Size(block) != size) {
        platform::GlobalMemory::Free(block);
        return;
    }
    int w = 0, h = 0;
    DecodedSize(*image, w, h);
    const size_t rows = size_t(h) * (size / (size_t(h) + 2));
    if (platform::LockedMemory memory = platform::GlobalMemory::Lock(block))
        std::memset(memory.Data() + rows, 0, size - rows);  // the spare rows, as a fresh buffer has them
    image->m_rawBuffer = block;
}

namespace {

// Notes on the image why its frame cannot be shown, for the cell to say; the log
// says why once for each change of what the image shows, so a cine loop over a
// broken frame does not repeat it at every pass.
bool FrameFailed(CImageObject* image, int frame, PictureProblem problem, const std::string& why)
{
    if (image->m_pictureProblem != problem.words)
        LOG_WARNING("frame " << frame << " of " << platform::LogText(image->m_filePath) << " ("
                              << TransferSyntaxName(image->m_transferSyntaxUid) << ", "
                              << platform::LogText(image->m_transferSyntaxUid) << ") is not shown: " << why);
    SetPictureProblem(*image, std::move(problem));
    return false;
}

}  // namespace

bool DecodeFrame(FILE* file, CImageObject* image, int frame)
{
    if (!file || !image)
        return false;
    const bool encapsulated = !image->m_fragmentOffsets.empty();
    const uint64_t frameBytes =
        IsNativeYbr422(*image) ? uint64_t(Ybr422RowBytes(image->m_columns)) * image->m_rows
                               : uint64_t((image->m_bitsAllocated + 7) / 8) * image->m_columns * image->m_rows *
                                     std::max<uint64_t>(image->m_samplesPerPixel, 1);
    uint64_t position = image->m_pixelDataOffset;
    if (encapsulated) {
        if (frame < 0 || size_t(frame) >= image->m_fragmentOffsets.size())
            return false;
    } else if (frame > 0 && frame < image->m_numberOfFrames) {
        position += frameBytes * uint64_t(frame);
    }
    image->m_currentFrame = frame;
    const std::string& syntax = image->m_transferSyntaxUid;
    // A whole-frame read writes every sample itself (a kept buffer need not be
    // cleared first) and reads at its offset.
    const bool whole = !encapsulated && ReadsWholeFrame(*image) && image->m_pixelDataLength != 0;
    if (!whole && fseeko(file, off_t(position), SEEK_SET) != 0)
        return FrameFailed(image, frame, FrameNotDecoded(syntax), "the file cannot be positioned at the frame");
    RowTarget target;
    if (!PrepareFrameBuffer(image, !whole) || !LockTarget(image, target))
        return FrameFailed(image, frame, FrameNotDecoded(syntax), "no memory for the decoded frame");
    bool ok = false;
    PictureProblem problem;
    std::string why;
    if (encapsulated) {
        std::vector<uint8_t> bytes;
        if (!ReadFrameFragments(file, *image, frame, bytes)) {
            problem = FrameNotDecoded(syntax);
            why = "its fragments cannot be read";
        } else if (syntax == kRleSyntax) {
            ok = DecodeRle(bytes, target, why);
        } else if (IsJpegSyntax(syntax)) {
            ok = DecodeJpeg(bytes, target, why);
        } else {
            problem = CompressionNotShown(syntax);
            why = "there is no decoder for this transfer syntax";
        }
        if (!ok && problem.words.empty())
            problem = FrameNotDecoded(syntax);
    } else if (image->m_pixelDataLength == 0) {
        problem = NoPixelData();
        why = "the file has no pixel data";
    } else {
        ok = DecodeNative(file, position, syntax, target);
        if (!ok) {
            problem = FrameNotDecoded(syntax);
            why = "the native pixel data cannot be read";
        }
    }
    if (!ok)
        ClearTarget(target);
    target.lock.Unlock();
    if (!ok)
        return FrameFailed(image, frame, std::move(problem), why);
    image->m_pictureProblem.clear();
    image->m_pictureProblemBrief.clear();
    if (target.raw)
        NormalizeSamples(image);
    return true;
}
