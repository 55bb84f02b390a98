/*
 * Builds image objects from DICOM files and reads back their decoded pictures for the loading
 * tests. ImageFromFile reads the attributes and pixel spacing through a DicomFileScanner and marks
 * the image loaded. DecodeFile then decodes one frame into that image from a file opened in binary
 * mode. DecodedPixels copies the 16-bit raw buffer when the image has one and otherwise falls back
 * to DibPixels. DibPixels walks the display DIB, undoing its bottom-up row order, the image's
 * quarter turns and the blue-first sample order.
 */
#include "viewer/image/loading/tests/LoadingTestSupport.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/loading/DicomFileScanner.h"
#include "viewer/image/loading/FrameDecoder.h"
#include "viewer/image/loading/ImageAttributes.h"

#include <cstring>

#include <gtest/gtest.h>

namespace loading_test {

std::unique_ptr<CImageObject> ImageFromFile(const std::string& path)
{
    auto image = std::make_unique<CImageObject>(path);
    DicomFileScanner scanner;
    if (!scanner.Open(path).ok() || !ReadImageAttributes(*image, scanner))
        return nullptr;
    ReadPixelSpacing(*image, scanner);
    image->SetFlags(kImageLoaded);
    return image;
}

bool DecodeFile(CImageObject& image, int frame)
{
    FILE* file = std::fopen(image.m_filePath.c_str(), "rb");
    if (!file)
        return false;
    const bool ok = DecodeFrame(file, &image, frame);
    std::fclose(file);
    return ok;
}

std::optional<codec::testing::Pixels> DecodedPixels(const CImageObject& image)
{
    codec::testing::Pixels p;
    const int w = image.m_decodedWidth, h = image.m_decodedHeight;
    p.columns = w, p.rows = h, p.samples = image.m_samplesPerPixel, p.bitsAllocated = image.m_bitsAllocated;
    if (image.m_rawBuffer) {
        platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
        // The raw buffer holds two bytes per sample, so a locked block shorter than count * 2
        // bytes gives nothing rather than a partial copy.
        const size_t count = size_t(w) * size_t(h) * size_t(p.samples);
        if (!raw || raw.Size() < count * 2)
            return std::nullopt;
        p.values.resize(count);
        std::memcpy(p.values.data(), raw.Data(), count * 2);
        return p;
    }
    return DibPixels(image);
}

std::optional<codec::testing::Pixels> DibPixels(const CImageObject& image)
{
    codec::testing::Pixels p;
    const int w = image.m_decodedWidth, h = image.m_decodedHeight;
    p.columns = w, p.rows = h, p.samples = image.m_samplesPerPixel, p.bitsAllocated = 8;
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image.m_displayDib);
    platform::DibLayout layout;
    if (!dib)
        return std::nullopt;
    if (auto status = platform::PackedDib::Validate(dib.Data(), dib.Size(), &layout); !status.ok()) {
        // Records a test failure with the validator's text, so a malformed DIB is reported and not
        // just skipped.
        ADD_FAILURE() << status.text();
        return std::nullopt;
    }
    const int b = layout.bitCount / 8;
    const int q = image.QuarterTurns();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int row = 0, column = 0;
            switch (q) {
            // With no turn the DIB is stored bottom-up, so top row y is memory row h - 1 - y; for
            // h = 3, y = 0 reads memory row 2.
            case 0: row = h - 1 - y, column = x; break;
            case 1: row = x, column = y; break;
            case 2: row = y, column = w - 1 - x; break;
            case 3: row = w - 1 - x, column = h - 1 - y; break;
            }
            // Each memory row is layout.stride bytes long and each pixel is b bytes wide, both
            // counted from the start of the bits.
            const uint8_t* px = dib.Data() + layout.bitsOffset + size_t(row) * layout.stride + size_t(column * b);
            // Reading the samples from last to first turns blue-green-red into red first; an 8-bit
            // DIB has b = 1 and gives one value per pixel.
            for (int s = b - 1; s >= 0; --s)
                p.values.push_back(px[s]);  // blue, green, red back to red first
        }
    }
    return p;
}

}  // namespace loading_test
