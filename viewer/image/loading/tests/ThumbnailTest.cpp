// Thumbnails made from display DIBs and their "ICON" cache files.

#include "viewer/image/loading/Thumbnail.h"

#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An 8-bit or 24-bit display DIB whose pixel (x, memory row r) holds x + 3r.
platform::Handle MakeDib(int width, int height, int bitCount)
{
    // b is the number of bytes per pixel: 1 for 8-bit and 3 for 24-bit.
    const size_t b = size_t(bitCount / 8);
    // Rows are padded to a multiple of four bytes; a 5-pixel 8-bit row takes 8 bytes, and a
    // 300-pixel 24-bit row takes exactly 900.
    const size_t stride = (b * size_t(width) + 3) / 4 * 4;
    // An 8-bit DIB keeps room for 256 four-byte palette entries after the 40-byte header; this
    // function writes none of them.
    const size_t palette = bitCount == 8 ? 1024 : 0;
    platform::Handle handle = platform::GlobalMemory::Alloc(40 + palette + stride * size_t(height));
    platform::LockedMemory dib = platform::GlobalMemory::Lock(handle);
    platform::BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = uint16_t(bitCount);
    std::memcpy(dib.Data(), &header, 40);
    // The values wrap through uint8_t, so the sample at x = 255, r = 1 is stored as 2.
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            for (size_t s = 0; s < b; ++s)
                dib.Data()[40 + palette + size_t(r) * stride + size_t(x) * b + s] = uint8_t(x + 3 * r + int(s));
    return handle;
}

// Gives a default-constructed header when the handle does not lock or holds fewer than 40 bytes.
platform::BitmapInfoHeader HeaderOf(platform::Handle handle)
{
    platform::BitmapInfoHeader header;
    platform::LockedMemory memory = platform::GlobalMemory::Lock(handle);
    if (memory && memory.Size() >= 40)
        std::memcpy(&header, memory.Data(), 40);
    return header;
}

// The cache file as a reader takes it: "ICON", a header of a 64-pixel-wide
// bottom-up picture, the grey palette of an 8-bit one, then the rows, each
// pixel the nearest sample of the picture made by MakeDib (x + 3r, plus the
// sample's number within a 24-bit pixel).
void ExpectCacheFile(const std::vector<uint8_t>& file, int width, int height, int bitCount, int thumbHeight)
{
    const size_t b = size_t(bitCount / 8);
    const size_t palette = bitCount == 8 ? 1024 : 0;
    // The thumbnail is always 64 pixels wide, and 64 * b is already a multiple of four, so its
    // rows carry no padding.
    const size_t rowBytes = 64 * b;
    ASSERT_GE(file.size(), 4 + 40 + palette + rowBytes * size_t(thumbHeight));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ICON");
    platform::BitmapInfoHeader header;
    std::memcpy(&header, file.data() + 4, 40);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 64);
    EXPECT_EQ(header.biHeight, thumbHeight);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, bitCount);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, uint32_t(rowBytes * size_t(thumbHeight)));
    EXPECT_EQ(header.biClrUsed, 0u);
    int wrongEntries = 0;
    for (size_t i = 0; i < palette / 4; ++i) {
        const uint8_t* entry = file.data() + 44 + 4 * i;
        // Entry i of the grey ramp must be (i, i, i, 0).
        wrongEntries += entry[0] != i || entry[1] != i || entry[2] != i || entry[3] != 0;
    }
    EXPECT_EQ(wrongEntries, 0) << "palette entries that are not the grey ramp";
    // The rows start after the 4-byte magic, the 40-byte header and the palette.
    const uint8_t* bits = file.data() + 44 + palette;
    int wrongSamples = 0;
    std::string first;
    for (int r = 0; r < thumbHeight; ++r)
        for (int c = 0; c < 64; ++c)
            for (size_t sample = 0; sample < b; ++sample) {
                // Each thumbnail sample maps back to a source pixel; for a 512-wide source,
                // thumbnail column 1 is source column 8.
                const int sourceRow = MulDiv(r, height, thumbHeight), sourceColumn = MulDiv(c, width, 64);
                const uint8_t want = uint8_t(sourceColumn + 3 * sourceRow + int(sample));
                const uint8_t got = bits[size_t(r) * rowBytes + size_t(c) * b + sample];
                // Every mismatch is counted, but only the first one is described, which keeps the
                // failure message short.
                if (got != want && wrongSamples++ == 0)
                    first = "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + std::to_string(got) +
                            " for " + std::to_string(want);
            }
    EXPECT_EQ(wrongSamples, 0) << "first at " << first;
}

class ThumbnailTest : public ::testing::Test {
protected:
    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

TEST_F(ThumbnailTest, MadeFromTheDisplayDibAndCached)
{
    struct Case {
        int width, height, bitCount;
        int thumbHeight;
        size_t fileSize;
    };
    // The thumbnail height is 64 * height / width, so 512x512 gives 64, 256x512 gives 128 and
    // 300x150 gives 32. Each expected size counts thumbHeight + 1 rows of 64 * b bytes.
    const Case cases[] = {
        {512, 512, 8, 64, 4 + 40 + 1024 + 65 * 64},
        {256, 512, 8, 128, 4 + 40 + 1024 + 129 * 64},
        {300, 150, 24, 32, 4 + 40 + 33 * 64 * 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        CImageObject image("");
        // The a/b/c folders do not exist yet, and the exists check below still requires the cache
        // file to have been written there.
        image.m_iconPath = m_folder + "/a/b/c/icon" + std::to_string(c.width) + ".ico";
        image.m_displayDib = MakeDib(c.width, c.height, c.bitCount);
        MakeThumbnail(&image);
        ASSERT_NE(image.m_thumbnailDib, 0u);
        EXPECT_TRUE(image.Flags() & kImageReportPosition);
        const auto header = HeaderOf(image.m_thumbnailDib);
        EXPECT_EQ(header.biWidth, 64);
        EXPECT_EQ(header.biHeight, c.thumbHeight);
        EXPECT_EQ(header.biBitCount, c.bitCount);
        // The cache file holds the thumbnail as made, and reads back as a sound picture.
        ASSERT_TRUE(std::filesystem::exists(image.m_iconPath));
        EXPECT_EQ(std::filesystem::file_size(image.m_iconPath), c.fileSize);
        auto bytes = codec::testing::ReadWholeFile(image.m_iconPath);
        ASSERT_TRUE(bytes);
        ExpectCacheFile(*bytes, c.width, c.height, c.bitCount, c.thumbHeight);
        {
            platform::LockedMemory thumb = platform::GlobalMemory::Lock(image.m_thumbnailDib);
            // The thumbnail's memory must equal the cache file with its 4-byte "ICON" magic taken
            // off.
            ASSERT_EQ(thumb.Size(), bytes->size() - 4);
            EXPECT_EQ(std::memcmp(thumb.Data(), bytes->data() + 4, thumb.Size()), 0);
        }

        // A second image of the same icon path takes the cached thumbnail, not its DIB.
        CImageObject again("");
        again.m_iconPath = image.m_iconPath;
        // An 8x8 DIB would give an 8-row thumbnail, so getting c.thumbHeight shows that the cache
        // file was used instead.
        again.m_displayDib = MakeDib(8, 8, 8);
        MakeThumbnail(&again);
        ASSERT_NE(again.m_thumbnailDib, 0u);
        EXPECT_EQ(HeaderOf(again.m_thumbnailDib).biHeight, c.thumbHeight);
    }
}

TEST_F(ThumbnailTest, UnsoundCacheFilesAreMadeAnew)
{
    const std::string path = m_folder + "/icon.ico";
    std::vector<std::string> contents = {
        std::string("ICOX") + std::string(2000, '\0'),            // another magic
        std::string("ICON") + std::string(20, '\0'),              // shorter than a header
    };
    // A sound header that promises more rows than the file holds.
    std::string shortRows = "ICON";
    platform::BitmapInfoHeader header;
    header.biWidth = 64;
    header.biHeight = 64;
    header.biBitCount = 8;
    shortRows.append(reinterpret_cast<const char*>(&header), 40);
    // Only the palette and 100 bytes of rows follow the header, far short of 64 rows of 64 bytes.
    shortRows.append(1024 + 100, '\0');
    contents.push_back(shortRows);
    for (const auto& content : contents) {
        std::ofstream(path, std::ios::binary) << content;
        CImageObject image("");
        image.m_iconPath = path;
        image.m_displayDib = MakeDib(128, 64, 8);
        MakeThumbnail(&image);
        ASSERT_NE(image.m_thumbnailDib, 0u);
        // A 128x64 DIB gives 64 * 64 / 128 = 32 rows, so this height is the fresh thumbnail's and
        // not the unsound file's.
        EXPECT_EQ(HeaderOf(image.m_thumbnailDib).biHeight, 32);
        // The fresh file holds the magic, the header, the palette and 33 rows of 64 bytes.
        EXPECT_EQ(std::filesystem::file_size(path), size_t(4 + 40 + 1024 + 33 * 64));  // rewritten
    }
}

TEST_F(ThumbnailTest, NothingWithoutADisplayDibOrWithAThumbnail)
{
    CImageObject image("");
    // With no display DIB, no thumbnail is made, and the null image on the next line must simply
    // return.
    MakeThumbnail(&image);
    EXPECT_EQ(image.m_thumbnailDib, 0u);
    MakeThumbnail(nullptr);
    image.m_displayDib = MakeDib(64, 64, 8);
    image.m_thumbnailDib = MakeDib(4, 4, 8);
    const platform::Handle kept = image.m_thumbnailDib;
    // An image that already has a thumbnail keeps its own handle unchanged.
    MakeThumbnail(&image);
    EXPECT_EQ(image.m_thumbnailDib, kept);
}

}  // namespace
