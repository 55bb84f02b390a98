/*
 * Tests PackedDib, which lays out a packed bitmap in a global memory block: a 40-byte
 * BitmapInfoHeader, an optional colour table of 4-byte entries, then rows padded to 4 bytes. It
 * also tests DibImage, which converts such blocks to and from QImage. The stride and layout tests
 * pin down the arithmetic, and the validation tests change one header field at a time on a block
 * of exact size. The round-trip tests write pixels at offsets computed here, so reading them back
 * checks the helpers against an independent layout.
 */
#include "platform/handles/PackedDib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/handles/DibImage.h"

namespace {

using platform::BitmapInfoHeader;
using platform::DibImage;
using platform::GlobalMemory;
using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;
using platform::PackedDib;
using platform::RgbQuad;

TEST(PackedDib, StrideTable)
{
    // Rows of 1..5 pixels, padded to 4 bytes.
    struct Row {
        // Each stride is width × bitCount bits rounded up to whole 32-bit units. For example, 5
        // pixels at 24 bits is 120 bits, or 3.75 units, which rounds up to 4 units, 16 bytes.
        int bitCount;
        std::size_t strides[5];
    };
    const Row rows[] = {
        {1, {4, 4, 4, 4, 4}},     {4, {4, 4, 4, 4, 4}},       {8, {4, 4, 4, 4, 8}},
        {16, {4, 4, 8, 8, 12}},   {24, {4, 8, 12, 12, 16}},   {32, {4, 8, 12, 16, 20}},
    };
    for (const Row& row : rows)
        for (int width = 1; width <= 5; ++width)
            EXPECT_EQ(PackedDib::Stride(width, row.bitCount), row.strides[width - 1])
                << width << " pixels at " << row.bitCount << " bits";
    // 33 bits need two 32-bit units, which is 8 bytes.
    EXPECT_EQ(PackedDib::Stride(33, 1), 8u);
    // 250 bytes pad up to 252.
    EXPECT_EQ(PackedDib::Stride(250, 8), 252u);
    EXPECT_EQ(PackedDib::Stride(0x7FFFFFFF, 32), 0x7FFFFFFFull * 4);  // no 32-bit wrap
}

TEST(PackedDib, CreateLaysOutHeaderGreyPaletteAndRows)
{
    HandleTable table;
    struct Case {
        int bitCount;
        std::uint32_t entries;
        std::size_t stride;  // for 5 pixels
    };
    // There are 2^bitCount palette entries for 1, 4 and 8 bits and none above that; the strides
    // are the 5-pixel ones from the table above.
    const Case cases[] = {{1, 2, 4}, {4, 16, 4}, {8, 256, 8}, {16, 0, 12}, {24, 0, 16}, {32, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitCount) + " bits");
        // A 5 × 3 bitmap with 7 extra bytes; the 7 shows up only as bytes past the last row in the
        // block size.
        const Handle handle = PackedDib::Create(5, 3, c.bitCount, nullptr, 7, table);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(table.FindKind(handle), HandleKind::Dib);
        // At 8 bits the pixel rows start at 40 + 4 × 256 = 1064, and the block is 1064 + 3 × 8 + 7
        // = 1095 bytes.
        const std::size_t bitsOffset = 40 + 4 * c.entries;
        EXPECT_EQ(GlobalMemory::Size(handle, table), bitsOffset + 3 * c.stride + 7);

        auto lock = GlobalMemory::Lock(handle, table);
        BitmapInfoHeader header;
        std::memcpy(&header, lock.Data(), 40);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, 5);
        EXPECT_EQ(header.biHeight, 3);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.bitCount);
        EXPECT_EQ(header.biCompression, 0u);
        // biSizeImage counts only the padded rows, not the 7 extra bytes.
        EXPECT_EQ(header.biSizeImage, 3 * c.stride);
        EXPECT_EQ(header.biClrUsed, 0u);
        // The palette runs from black to white: the first entry is 0,0,0,0 and the last is
        // FF,FF,FF,0, stored as blue, green, red, reserved.
        if (c.entries > 0) {
            const std::uint8_t* last = lock.Data() + 40 + 4 * (c.entries - 1);
            EXPECT_EQ(std::memcmp(lock.Data() + 40, "\0\0\0\0", 4), 0);
            EXPECT_EQ(std::memcmp(last, "\xFF\xFF\xFF\0", 4), 0);
        }
        if (c.bitCount == 8) {  // the grey ramp: entry i is i, i, i, 0
            // 0x64 is 100, so entry 100 holds grey level 100.
            EXPECT_EQ(std::memcmp(lock.Data() + 40 + 4 * 100, "\x64\x64\x64\0", 4), 0);
        }
        // Every byte after the palette, including the pixel rows and the 7 extra bytes, starts at
        // zero.
        for (std::size_t i = bitsOffset; i < lock.Size(); ++i)
            ASSERT_EQ(lock.Data()[i], 0) << "byte " << i;
        // The raw lock is released before PackedDib::Lock locks the same handle again.
        lock.Unlock();

        auto dib = PackedDib::Lock(handle, table);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib.Layout().bitsOffset, bitsOffset);
        EXPECT_EQ(dib.Layout().stride, c.stride);
        EXPECT_EQ(dib.Layout().paletteEntries, c.entries);
        // Palette() returns null exactly when the layout has no colour table.
        EXPECT_EQ(dib.Palette() != nullptr, c.entries > 0);
        EXPECT_EQ(dib.Bits(), dib.Memory().Data() + bitsOffset);
    }
}

TEST(PackedDib, CreateRefusesBadArguments)
{
    HandleTable table;
    struct Case {
        int width, height, bitCount;
    };
    // Each case sits just past a limit: width 0, -1 or 32769; height 0, 32769 or -32769; bit count
    // 0, 2, 12 or 64.
    const Case cases[] = {{0, 3, 8},  {-1, 3, 8},    {32769, 1, 8}, {4, 0, 8},  {4, 32769, 8},
                          {4, -32769, 8}, {4, 3, 0}, {4, 3, 2},     {4, 3, 12}, {4, 3, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(PackedDib::Create(c.width, c.height, c.bitCount, nullptr, 0, table), 0u)
            << c.width << " x " << c.height << " at " << c.bitCount;
    // A refused Create leaves no entry behind.
    EXPECT_EQ(table.Count(), 0u);
}

// A valid 8-bit DIB of 5 × 3 pixels in a block of exactly its size (40 + 1024
// + 3 rows of 8 bytes), made as plain global memory, with one mutation applied
// to its header.
struct HeaderCase {
    const char* name;
    std::function<void(BitmapInfoHeader&)> mutate;
    // Whether Validate and PackedDib::Lock must both accept the altered header.
    bool valid;
};

TEST(PackedDib, ValidateRefusesHeadersThatDoNotDescribeTheBlock)
{
    HandleTable table;
    // Accepted changes: biSizeImage may be 0, unpadded or past the block; a negative height marks
    // a top-down bitmap; biClrUsed may shorten the table. Refused changes: header size other than
    // 40, planes other than 1, unsupported bit counts or compression, non-positive width, zero or
    // lowest height, too many colours for the bit count, and rows or palette that overrun the
    // block.
    const HeaderCase cases[] = {
        {"as made", [](BitmapInfoHeader&) {}, true},
        {"image size 0", [](BitmapInfoHeader& h) { h.biSizeImage = 0; }, true},
        {"unpadded image size", [](BitmapInfoHeader& h) { h.biSizeImage = 15; }, true},
        {"image size beyond the block", [](BitmapInfoHeader& h) { h.biSizeImage = 1u << 30; }, true},
        {"top-down", [](BitmapInfoHeader& h) { h.biHeight = -3; }, true},
        {"shorter colour table", [](BitmapInfoHeader& h) { h.biClrUsed = 16; }, true},
        {"core header size", [](BitmapInfoHeader& h) { h.biSize = 12; }, false},
        {"odd header size", [](BitmapInfoHeader& h) { h.biSize = 41; }, false},
        {"header size 0", [](BitmapInfoHeader& h) { h.biSize = 0; }, false},
        {"larger header that does not fit", [](BitmapInfoHeader& h) { h.biSize = 124; }, false},
        {"no planes", [](BitmapInfoHeader& h) { h.biPlanes = 0; }, false},
        {"two planes", [](BitmapInfoHeader& h) { h.biPlanes = 2; }, false},
        {"bit count 0", [](BitmapInfoHeader& h) { h.biBitCount = 0; }, false},
        {"bit count 2", [](BitmapInfoHeader& h) { h.biBitCount = 2; }, false},
        {"bit count 12", [](BitmapInfoHeader& h) { h.biBitCount = 12; }, false},
        {"run-length compressed", [](BitmapInfoHeader& h) { h.biCompression = 1; }, false},
        {"bit fields", [](BitmapInfoHeader& h) { h.biCompression = 3; }, false},
        {"width 0", [](BitmapInfoHeader& h) { h.biWidth = 0; }, false},
        {"negative width", [](BitmapInfoHeader& h) { h.biWidth = -5; }, false},
        {"height 0", [](BitmapInfoHeader& h) { h.biHeight = 0; }, false},
        {"lowest height", [](BitmapInfoHeader& h) { h.biHeight = std::numeric_limits<std::int32_t>::min(); },
         false},
        {"one row too many", [](BitmapInfoHeader& h) { h.biHeight = 4; }, false},
        {"one row too many top-down", [](BitmapInfoHeader& h) { h.biHeight = -4; }, false},
        {"one pixel too wide", [](BitmapInfoHeader& h) { h.biWidth = 9; }, false},
        {"height so large the rows cannot fit", [](BitmapInfoHeader& h) { h.biHeight = 0x7FFFFFFF; }, false},
        {"width so large the rows cannot fit", [](BitmapInfoHeader& h) { h.biWidth = 0x7FFFFFFF; }, false},
        {"colour table too long", [](BitmapInfoHeader& h) { h.biClrUsed = 257; }, false},
        {"colour table count wraps", [](BitmapInfoHeader& h) { h.biClrUsed = 0xFFFFFFFF; }, false},
        {"1 bit with 3 colours", [](BitmapInfoHeader& h) { h.biBitCount = 1; h.biClrUsed = 3; }, false},
        {"24 bits with a colour table past the block",
         [](BitmapInfoHeader& h) { h.biBitCount = 24; h.biClrUsed = 256; }, false},
    };
    // The block is 40 + 1024 + 24 = 1088 bytes with no slack, so any change that grows the layout
    // by even one byte must be refused. For example, width 9 gives 12-byte rows, 36 > 24.
    constexpr std::size_t kSize = 40 + 1024 + 24;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Allocated with the plain GlobalMemory kind, yet accepted whenever its header is valid,
        // so the bytes decide the result rather than a Dib kind.
        const Handle handle = GlobalMemory::Alloc(kSize, true, nullptr, HandleKind::GlobalMemory, table);
        // MakeHeader builds the valid 5 × 3 8-bit header, and each case then alters one field of
        // it.
        BitmapInfoHeader header = PackedDib::MakeHeader(5, 3, 8);
        c.mutate(header);
        // The lock is a temporary, so it lasts only for this statement, and the header is in place
        // before Validate runs.
        std::memcpy(GlobalMemory::Lock(handle, table).Data(), &header, sizeof header);

        const auto status = PackedDib::Validate(handle, nullptr, table);
        // The status text explains a refusal and is printed when the expectation fails.
        EXPECT_EQ(status.ok(), c.valid) << status.text();
        auto dib = PackedDib::Lock(handle, table);
        EXPECT_EQ(dib.ok(), c.valid);
        if (dib) {
            // Every row a caller can ask for lies inside the block.
            const auto& layout = dib.Layout();
            EXPECT_LE(layout.bitsOffset + layout.bitsSize, kSize);
            // RowFromTop counts rows from the top of the picture, whichever way they are stored.
            // Rows -1 and height are out of range and give null, as does MemoryRow past the last
            // stored row.
            EXPECT_LE(dib.RowFromTop(0) + layout.stride, dib.Memory().Data() + kSize);
            EXPECT_LE(dib.RowFromTop(layout.height - 1) + layout.stride, dib.Memory().Data() + kSize);
            EXPECT_EQ(dib.RowFromTop(-1), nullptr);
            EXPECT_EQ(dib.RowFromTop(layout.height), nullptr);
            EXPECT_EQ(dib.MemoryRow(layout.height), nullptr);
        }
        GlobalMemory::Free(handle, table);
    }
}

TEST(PackedDib, ValidateRefusesShortBlocksAndNonMemoryHandles)
{
    HandleTable table;
    const Handle handle = PackedDib::Create(5, 3, 8, nullptr, 0, table);
    ASSERT_TRUE(PackedDib::Validate(handle, nullptr, table).ok());
    // Shrinking the block by one byte cuts the last row short: 1064 + 24 - 1 = 1087 bytes.
    ASSERT_TRUE(GlobalMemory::ReAlloc(handle, GlobalMemory::Size(handle, table) - 1, true, table).ok());
    EXPECT_FALSE(PackedDib::Validate(handle, nullptr, table).ok()) << "last row cut by one byte";

    auto lock = GlobalMemory::Lock(handle, table);
    // The pointer overload refuses a block shorter than the 40-byte header, and refuses a null
    // pointer whatever size is claimed.
    EXPECT_FALSE(PackedDib::Validate(lock.Data(), 39).ok());
    EXPECT_FALSE(PackedDib::Validate(nullptr, 2000).ok());

    // A live handle of another kind is refused by Lock and yields a null QImage.
    const Handle study = table.Add(HandleKind::Study, std::make_shared<std::string>("not a bitmap"));
    EXPECT_FALSE(PackedDib::Lock(study, table));
    EXPECT_FALSE(PackedDib::Lock(0, table));
    EXPECT_TRUE(DibImage::ToQImage(study, table).isNull());
}

// Pixels of a 5 × 3 test picture, written straight into the DIB's memory at
// offsets computed here, not through the helpers under test.
struct Fixture {
    int bitCount;
    bool topDown;
    std::uint32_t entries;
    // The stride for 5 pixels and the colour-table length are written here by hand, so the fixture
    // does not take its layout from PackedDib.
    std::size_t stride;
};

// The palette index of a pixel, kept below entries. For example, at 1 bit, pixel (3,1) gives 5 % 2
// = 1.
std::uint32_t IndexOf(int x, int y, std::uint32_t entries)
{
    return std::uint32_t(x + 2 * y) % entries;
}

QRgb PaletteColour(std::uint32_t i)
{
    // Green is 255 - i, so each of the 256 indices gets its own colour.
    return qRgb(int((i * 7) % 256), int(255 - i), int((i * 3) % 256));
}

std::uint16_t Pixel555(int x, int y)
{
    // A 5-5-5 pixel: red sits in bits 10–14, green in 5–9 and blue in 0–4. For example, pixel
    // (2,1) has red 12, green 9 and blue 9.
    return std::uint16_t((((x * 6) & 31) << 10) | (((y * 9) & 31) << 5) | (((x + y) * 3) & 31));
}

int Expand5(int v)
{
    // Widens a 5-bit channel to 8 bits by repeating its top bits: 31 becomes 255, and 12 becomes
    // 96 | 3 = 99.
    return (v << 3) | (v >> 2);
}

QRgb ExpectedColour(const Fixture& f, int x, int y)
{
    // The colour each pixel must read back as: 16-bit pixels pass through Expand5, 24 and 32 bits
    // come straight from the formula, and palette depths go through their index.
    switch (f.bitCount) {
    case 16: {
        const std::uint16_t p = Pixel555(x, y);
        return qRgb(Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31));
    }
    case 24:
    // For x < 5 and y < 3 every channel stays between 0 and 200.
    case 32: return qRgb(200 - 10 * x, 70 * y, 40 * x);  // red, green, blue
    default: return PaletteColour(IndexOf(x, y, f.entries));
    }
}

Handle MakeFixture(const Fixture& f, HandleTable& table)
{
    // A negative height asks for a top-down bitmap. Create zero-fills the rows, so the |= writes
    // below start from zero.
    const Handle handle = PackedDib::Create(5, f.topDown ? -3 : 3, f.bitCount, nullptr, 0, table);
    auto lock = GlobalMemory::Lock(handle, table);
    std::uint8_t* data = lock.Data();
    for (std::uint32_t i = 0; i < f.entries; ++i) {
        const QRgb c = PaletteColour(i);
        // Palette entries are stored as blue, green, red, reserved.
        const std::uint8_t quad[4] = {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)), 0};
        std::memcpy(data + 40 + 4 * i, quad, 4);
    }
    std::uint8_t* bits = data + 40 + 4 * f.entries;
    for (int y = 0; y < 3; ++y) {
        // A bottom-up bitmap stores the top picture row last: y = 0 goes to stored row 2.
        std::uint8_t* row = bits + std::size_t(f.topDown ? y : 2 - y) * f.stride;
        for (int x = 0; x < 5; ++x) {
            const std::uint32_t index = f.entries ? IndexOf(x, y, f.entries) : 0;
            const QRgb c = ExpectedColour(f, x, y);
            switch (f.bitCount) {
            // The leftmost pixel sits in the top bit, so x = 3 is shifted left by 7 - 3 = 4.
            case 1: row[x / 8] |= std::uint8_t(index << (7 - x % 8)); break;
            // Even x goes in the high nibble and odd x in the low nibble.
            case 4: row[x / 2] |= std::uint8_t(x % 2 ? index : index << 4); break;
            case 8: row[x] = std::uint8_t(index); break;
            case 16: {
                const std::uint16_t p = Pixel555(x, y);
                // Two bytes per pixel, copied as the host lays out a uint16_t.
                std::memcpy(row + 2 * x, &p, 2);
                break;
            }
            // 24-bit and 32-bit pixels store blue, green, red at 3 or 4 bytes per pixel; the
            // fourth byte of a 32-bit pixel stays zero.
            default: {
                const std::size_t bytes = std::size_t(f.bitCount / 8);
                row[bytes * x] = std::uint8_t(qBlue(c));
                row[bytes * x + 1] = std::uint8_t(qGreen(c));
                row[bytes * x + 2] = std::uint8_t(qRed(c));
            }
            }
        }
    }
    return handle;
}

TEST(DibImage, RoundTripThroughQImage)
{
    HandleTable table;
    // Each entry is bitCount, topDown, entries and the 5-pixel stride, covering every depth in
    // both row orders.
    const Fixture fixtures[] = {
        {1, false, 2, 4},   {1, true, 2, 4},   {4, false, 16, 4}, {4, true, 16, 4},
        {8, false, 256, 8}, {8, true, 256, 8}, {16, false, 0, 12}, {16, true, 0, 12},
        {24, false, 0, 16}, {24, true, 0, 16}, {32, false, 0, 20}, {32, true, 0, 20},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(std::to_string(f.bitCount) + (f.topDown ? " bits top-down" : " bits bottom-up"));
        const Handle original = MakeFixture(f, table);
        ASSERT_NE(original, 0u);

        // ToQImage must present the top row first, whichever way the rows are stored.
        const QImage image = DibImage::ToQImage(original, table);
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(image.pixel(x, y), ExpectedColour(f, x, y)) << "pixel " << x << "," << y;

        // Back into a DIB of its natural depth and out again: the same picture.
        const Handle back = DibImage::FromQImage(image, 0, nullptr, table);
        // With depth 0, FromQImage chooses for itself; the test expects 8 bits for palette
        // sources, 24 bits above that, and bottom-up rows in both cases.
        ASSERT_NE(back, 0u);
        auto dib = PackedDib::Lock(back, table);
        ASSERT_TRUE(dib);
        EXPECT_FALSE(dib.Layout().topDown);
        EXPECT_EQ(dib.Layout().bitCount, f.bitCount <= 8 ? 8 : 24);
        const QImage again = DibImage::ToQImage(dib);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(again.pixel(x, y), image.pixel(x, y)) << "pixel " << x << "," << y;

        // At its own depth a bottom-up DIB comes back byte for byte.
        if (!f.topDown && (f.bitCount == 8 || f.bitCount == 24 || f.bitCount == 32)) {
            // The whole block is compared byte for byte, header and palette included, but only for
            // bottom-up 8-bit, 24-bit and 32-bit sources.
            const Handle same = DibImage::FromQImage(image, f.bitCount, nullptr, table);
            auto a = GlobalMemory::Lock(original, table);
            auto b = GlobalMemory::Lock(same, table);
            ASSERT_EQ(a.Size(), b.Size());
            EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.Size()), 0);
        }
    }
}

TEST(DibImage, FromQImageChoosesDepthAndColours)
{
    HandleTable table;
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(qRgb(30, 60, 90));
    colour.setPixel(2, 1, qRgb(255, 255, 255));

    // 8 bits from a colour picture: grey levels on the grey ramp.
    auto grey = PackedDib::Lock(DibImage::FromQImage(colour, 8, nullptr, table), table);
    // Asking for 8 bits turns colour into grey levels. The expected level comes from Qt's own
    // Grayscale8 conversion, white maps to 255, and palette entry 255 is white.
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey.Layout().bitCount, 8);
    EXPECT_EQ(grey.RowFromTop(1)[2], 255);
    EXPECT_EQ(grey.Palette()[255].rgbRed, 255);
    const QImage shown = DibImage::ToQImage(grey);
    const int level = colour.convertToFormat(QImage::Format_Grayscale8).constScanLine(0)[0];
    EXPECT_EQ(grey.RowFromTop(0)[0], level);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(level, level, level));

    // Monochrome pictures keep their two colours.
    QImage mono(9, 2, QImage::Format_Mono);
    // Pixel 8 of this 9-pixel-wide picture lies past the first byte of a 1-bit row.
    mono.setColorTable({qRgb(10, 0, 0), qRgb(0, 0, 250)});
    mono.fill(0);
    mono.setPixel(8, 1, 1);
    const QImage monoBack = DibImage::ToQImage(DibImage::FromQImage(mono, 0, nullptr, table), table);
    EXPECT_EQ(monoBack.pixel(8, 1), qRgb(0, 0, 250));
    // With depth 0, the source's two palette colours are kept rather than turned grey.
    EXPECT_EQ(monoBack.pixel(0, 0), qRgb(10, 0, 0));

    // A null QImage and a requested depth of 16 both yield 0.
    EXPECT_EQ(DibImage::FromQImage(QImage(), 0, nullptr, table), 0u);
    EXPECT_EQ(DibImage::FromQImage(colour, 16, nullptr, table), 0u);
}

}  // namespace
