// The DIB class: sizes made by Create, pixel access, palettes, copies of areas,
// adopted blocks and drawing.

#include "viewer/image/CImage.h"

#include "platform/handles/GlobalMemory.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An 8-bit image whose pixel (x, y) from the top holds (x + 3 y) mod 256.
std::unique_ptr<CImage> Pattern(int width, int height) {
    // A block of 0 makes Create allocate its own memory, and a true-colour value of 0 gives 8
    // bits. Create may round the size, so the loops use Width() and Height(), not the requested
    // values.
    auto image = std::make_unique<CImage>();
    EXPECT_TRUE(image->Create(0, width, height, 0));
    // SetPixel writes only while the image is locked.
    EXPECT_TRUE(image->Lock());
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x) {
            const uint8_t v = uint8_t(x + 3 * y);
            image->SetPixel(x, y, &v);
        }
    image->Unlock();
    return image;
}

uint8_t PixelAt(CImage& image, int x, int y) {
    // The 0xAA fill shows whether GetPixel wrote the byte. Only the first byte is returned.
    uint8_t v[3] = {0xAA, 0xAA, 0xAA};
    image.Lock();
    image.GetPixel(x, y, v);
    image.Unlock();
    return v[0];
}

}  // namespace

// The width is rounded down to a multiple of 8 and kept between 8 and 4096 (250 → 248, -5 → 8),
// and the height is kept between 8 and 4096. Any nonzero true-colour value gives 24 bits. The
// block holds one row more than biSizeImage: 2232 = 1984 + 248.
TEST(ImageDib, CreateClampsAndRoundsSizes) {
    struct Case { int w, h; uint8_t trueColour; int width, height, bits; uint32_t sizeImage; size_t block; };
    const Case cases[] = {
        {250, 3, 0, 248, 8, 8, 1984, 2232},
        {5000, 5000, 1, 4096, 4096, 24, 4096u * 4096u * 3u, 4097u * 4096u * 3u},
        {4095, 10, 0, 4088, 10, 8, 40880, 44968},
        {-5, 0, 2, 8, 8, 24, 192, 216},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        CImage image;
        ASSERT_TRUE(image.Create(0, c.w, c.h, c.trueColour));
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(image.GetBitCount(), c.bits);
        EXPECT_EQ(image.Header().biSizeImage, c.sizeImage);
        EXPECT_EQ(platform::GlobalMemory::Size(image.PixelBlock()), c.block);
        // Create leaves no lock held.
        EXPECT_EQ(image.LockCount(), 0u);
        if (c.bits == 8) {
            // The default 8-bit palette is a grey ramp.
            EXPECT_EQ(image.Colors()[77].rgbRed, 77);
            EXPECT_EQ(image.Colors()[77].rgbBlue, 77);
        }
    }
}

TEST(ImageDib, EmptyImage) {
    CImage image;
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.GetBitCount(), 0);
    EXPECT_EQ(image.Copy(nullptr), nullptr);
    EXPECT_FALSE(image.Lock());
    // Locking still counts up when it fails, so it must be balanced by Unlock.
    EXPECT_EQ(image.LockCount(), 1u);  // the count rises even when locking fails
    image.Unlock();
    EXPECT_TRUE(image.GetPalette(nullptr));
    uint8_t v = 9;
    image.GetPixel(0, 0, &v);
    // Reading from an empty image writes 0.
    EXPECT_EQ(v, 0);
}

TEST(ImageDib, PixelsAreAddressedFromTheTopAndLocksNest) {
    CImage image;
    ASSERT_TRUE(image.Create(0, 16, 8, 0));
    ASSERT_TRUE(image.Lock());
    ASSERT_TRUE(image.Lock());
    const uint8_t v = 200;
    image.SetPixel(0, 0, &v);
    // The top-left pixel is the first byte of the last memory row.
    EXPECT_EQ(image.Bits()[7 * 16], 200);
    image.Unlock();
    // Locks nest. Bits stays valid until the last Unlock.
    EXPECT_NE(image.Bits(), nullptr);
    image.Unlock();
    EXPECT_EQ(image.Bits(), nullptr);
    // Unlocked or outside: zeros, and writes do nothing.
    EXPECT_EQ(PixelAt(image, 0, 0), 200);
    image.SetPixel(0, 0, &v);
    uint8_t out = 1;
    image.GetPixel(0, 0, &out);
    EXPECT_EQ(out, 0);
    // Coordinates outside the picture on either side read as 0.
    EXPECT_EQ(PixelAt(image, 16, 0), 0);
    EXPECT_EQ(PixelAt(image, -1, 0), 0);

    CImage colour;
    ASSERT_TRUE(colour.Create(0, 8, 8, 1));
    colour.Lock();
    const uint8_t bgr[3] = {1, 2, 3};
    colour.SetPixel(7, 7, bgr);
    uint8_t got[3] = {};
    colour.GetPixel(7, 7, got);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[2], 3);
    // Pixel (7, 7) is in the bottom row, memory row 0. Its third byte sits at 7 × 3 + 2.
    EXPECT_EQ(colour.Bits()[7 * 3 + 2], 3);  // bottom row is memory row 0
    colour.GetPixel(8, 0, got);
    EXPECT_EQ(got[0] + got[1] + got[2], 0);
    colour.Unlock();
}

TEST(ImageDib, PaletteRoundTrip) {
    CImage image;
    ASSERT_TRUE(image.Create(0, 8, 8, 0));
    LogPalette palette;
    for (int i = 0; i < 256; ++i) palette.palPalEntry[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), 7, 0};
    // CreatePalette sets rgbReserved to 4 in the image and writes kPaletteNoCollapse into the
    // entries it was given. A null palette is refused.
    ASSERT_TRUE(image.CreatePalette(&palette));
    EXPECT_FALSE(image.CreatePalette(nullptr));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(image.Colors()[i].rgbReserved, 4);
        EXPECT_EQ(palette.palPalEntry[i].peFlags, kPaletteNoCollapse);
    }
    EXPECT_EQ(image.Colors()[10].rgbRed, 10);
    EXPECT_EQ(image.Colors()[10].rgbGreen, 245);
    LogPalette back;
    ASSERT_TRUE(image.GetPalette(&back));
    EXPECT_EQ(back.palNumEntries, 256);
    EXPECT_EQ(back.palPalEntry[10].peGreen, 245);
    EXPECT_EQ(back.palPalEntry[10].peBlue, 7);
}

TEST(ImageDib, CopyOfAnArea) {
    auto source = Pattern(256, 256);
    struct Case { Rect area; int width, height, left, top, rows; };
    // The areas include both edges: {0, 0, 9, 9} is 10 × 10. Its width rounds down to 8, and its
    // height stays 10.
    const Case cases[] = {
        {{0, 0, 9, 9}, 8, 10, 0, 0, 10},
        {{100, 20, 131, 35}, 32, 16, 100, 20, 16},
        // Out of the picture: moved back inside.
        {{-10, -4, 5, 11}, 16, 16, 0, 0, 16},
        {{250, 250, 265, 265}, 16, 16, 240, 240, 16},
        // Narrower than 8: the copy is 8 wide and stays inside the source rows.
        {{253, 0, 255, 2}, 8, 8, 253, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.left << "," << c.area.top);
        std::unique_ptr<CImage> copy(source->Copy(&c.area));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Width(), c.width);
        EXPECT_EQ(copy->Height(), c.height);
        // Each 8-bit copy gets a palette object.
        EXPECT_TRUE(copy->HasPaletteObject() || (copy->GetFlags() & CImage::kTrueColour));
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.width && c.left + x < 256; ++x)
                ASSERT_EQ(PixelAt(*copy, x, y), uint8_t(c.left + x + 3 * (c.top + y))) << x << "," << y;
        for (int y = c.rows; y < c.height; ++y) EXPECT_EQ(PixelAt(*copy, 0, y), 0);
    }
    std::unique_ptr<CImage> whole(source->Copy(nullptr));
    ASSERT_NE(whole, nullptr);
    // 255 + 765 = 1020, which is 252 once cast to uint8_t.
    EXPECT_EQ(PixelAt(*whole, 255, 255), uint8_t(255 + 3 * 255));
}

TEST(ImageDib, AdoptedBlocksAreCheckedAndNeverFreed) {
    // 64 × 16 bytes exactly fit a 64 × 16 8-bit picture.
    const platform::Handle block = platform::GlobalMemory::Alloc(64 * 16);
    ASSERT_NE(block, 0u);
    {
        CImage image;
        ASSERT_TRUE(image.Create(block, 64, 16, 0));
        EXPECT_TRUE(image.GetFlags() & CImage::kExternal);
        EXPECT_EQ(image.PixelBlock(), block);
        // Re-creating releases the adopted block without freeing it.
        ASSERT_TRUE(image.Create(0, 8, 8, 0));
        EXPECT_TRUE(platform::GlobalMemory::IsBlock(block));
        ASSERT_TRUE(image.Create(block, 64, 16, 0));
        // Too small for the rows asked for: refused, the image stays empty.
        EXPECT_FALSE(image.Create(block, 64, 17, 0));
        EXPECT_EQ(image.Width(), 0);
        EXPECT_FALSE(image.Create(block, 64, 16, 1));
        ASSERT_TRUE(image.Create(block, 64, 16, 0));
    }
    // The adopted block outlives the image's destruction.
    EXPECT_TRUE(platform::GlobalMemory::IsBlock(block));
    platform::GlobalMemory::Free(block);
}

TEST(ImageDib, DrawStretchedAndScrolled) {
    auto image = Pattern(16, 8);
    QImage target(40, 40, QImage::Format_RGB32);
    target.fill(Qt::blue);
    {
        QPainter painter(&target);
        // A destination larger than the image: the window stays on the picture.
        image->m_scrollX = 5;
        image->m_scrollY = 3;
        Rect dest{0, 0, 40, 40};
        ASSERT_TRUE(image->Draw(&painter, &dest));
        // A destination larger than the picture resets the scroll to 0.
        EXPECT_EQ(image->m_scrollX, 0);
        EXPECT_EQ(image->m_scrollY, 0);
        EXPECT_FALSE(image->Draw(nullptr, &dest));
    }
    EXPECT_EQ(qGray(target.pixel(0, 0)), 0);
    // The bottom-right pixel holds 15 + 3 × 7 = 36.
    EXPECT_EQ(qGray(target.pixel(15, 7)), uint8_t(15 + 21));
    // Unstretched drawing is 1:1, so x 16 keeps the blue background.
    EXPECT_EQ(target.pixel(16, 0), QColor(Qt::blue).rgb());  // nothing past the picture

    // A smaller destination shows the window whose top-left is the scroll offset.
    {
        QPainter painter(&target);
        image->m_scrollX = 4;
        image->m_scrollY = 2;
        Rect dest{0, 0, 8, 4};
        ASSERT_TRUE(image->Draw(&painter, &dest));
    }
    // Scroll (4, 2) puts the value 4 + 3 × 2 = 10 at the origin.
    EXPECT_EQ(qGray(target.pixel(0, 0)), 4 + 3 * 2);

    // Stretched: the whole image fills the destination.
    image->SetStretch(true);
    QImage stretched(32, 16, QImage::Format_RGB32);
    {
        QPainter painter(&stretched);
        Rect dest{0, 0, 32, 16};
        ASSERT_TRUE(image->Draw(&painter, &dest));
    }
    // Stretched 16 × 8 to 32 × 16, the corner pixel still shows 36.
    EXPECT_EQ(qGray(stretched.pixel(31, 15)), 15 + 21);
    EXPECT_EQ(qGray(stretched.pixel(0, 0)), 0);
}
