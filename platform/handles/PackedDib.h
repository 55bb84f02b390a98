#pragma once
// Packed device-independent bitmaps in global-memory blocks: a 40-byte
// BitmapInfoHeader, a colour table of RgbQuad entries, then the pixel rows, each
// padded to 4 bytes, bottom-up (a negative height means top-down). PackedDib
// creates, validates and locks them; a LockedDib gives header, palette and row
// pointers that were checked against the block size once, at lock time, so no
// row or palette entry it hands out lies outside the block. Thread-safe as GlobalMemory is; the
// pixels themselves are guarded by whoever shares them. Failures: 0, an empty
// LockedDib or a Status with a readable text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/core/Status.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/HandleTable.h"

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "packed DIBs are little-endian and are read in place");

// The 40-byte bitmap information header, in file and memory layout.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // > 0 bottom-up, < 0 top-down
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;  // 0: uncompressed (the only form accepted)
    std::uint32_t biSizeImage = 0;    // advisory; writers differ, never trusted
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;  // 0: the full table for <= 8 bits, none above
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == 20);
static_assert(offsetof(BitmapInfoHeader, biClrImportant) == 36);

// One colour-table entry, stored blue, green, red, reserved.
struct RgbQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};
static_assert(sizeof(RgbQuad) == 4);

// Where the parts of a validated DIB lie in its block.
struct DibLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // number of rows, always >= 0
    bool topDown = false;
    std::uint16_t bitCount = 0;
    std::uint32_t paletteEntries = 0;
    std::size_t paletteOffset = 0;  // bytes from the block start (= biSize)
    std::size_t bitsOffset = 0;
    std::size_t stride = 0;    // bytes per row, a multiple of 4
    std::size_t bitsSize = 0;  // stride × height

    // Offset of the row that shows picture row y counted from the top.
    std::size_t RowFromTopOffset(std::int32_t y) const
    {
        const std::size_t memoryRow = topDown ? std::size_t(y) : std::size_t(height - 1 - y);
        return bitsOffset + memoryRow * stride;
    }
};

// A locked, validated DIB. Move-only; unlocks when destroyed. The layout is
// fixed at lock time: a caller that rewrites the header's geometry locks again
// to see the new one.
class LockedDib {
public:
    LockedDib() = default;

    bool ok() const { return m_memory.ok(); }
    explicit operator bool() const { return ok(); }
    const DibLayout& Layout() const { return m_layout; }

    BitmapInfoHeader& Header() const { return *reinterpret_cast<BitmapInfoHeader*>(m_memory.Data()); }
    // Layout().paletteEntries entries, or null when there are none.
    RgbQuad* Palette() const;
    std::uint8_t* Bits() const { return m_memory.Data() + m_layout.bitsOffset; }
    // Row in memory order (0 is the first row stored); null outside 0..height-1.
    std::uint8_t* MemoryRow(std::int32_t row) const
    {
        return ok() && row >= 0 && row < m_layout.height ? Bits() + std::size_t(row) * m_layout.stride : nullptr;
    }
    // Row that shows picture row y counted from the top; null outside 0..height-1.
    std::uint8_t* RowFromTop(std::int32_t y) const
    {
        return ok() && y >= 0 && y < m_layout.height ? m_memory.Data() + m_layout.RowFromTopOffset(y) : nullptr;
    }
    // The whole block (header included).
    const LockedMemory& Memory() const { return m_memory; }
    void Unlock() { m_memory.Unlock(); }

private:
    friend class PackedDib;
    LockedDib(LockedMemory memory, const DibLayout& layout) : m_memory(std::move(memory)), m_layout(layout) {}

    LockedMemory m_memory;
    DibLayout m_layout;
};

class PackedDib {
public:
    static constexpr std::size_t kHeaderSize = sizeof(BitmapInfoHeader);
    // Largest width or height Create and MakeHeader accept.
    static constexpr std::int32_t kMaxDimension = 32768;

    // Bytes per row: (width × bitCount + 31) / 32 × 4; 0 for a negative width.
    static std::size_t Stride(std::int64_t width, int bitCount);
    static bool IsSupportedBitCount(int bitCount);  // 1, 4, 8, 16, 24, 32
    // Colour-table entries the header implies: biClrUsed when non-zero, else
    // 2^bitCount up to 8 bits and none above.
    static std::uint64_t PaletteEntries(const BitmapInfoHeader& header);

    // A header for width × height (negative height: top-down) with biSizeImage
    // the padded size of the rows.
    static BitmapInfoHeader MakeHeader(std::int32_t width, std::int32_t height, int bitCount);
    // Header, colour table and rows of a header's DIB; 0 when the header is
    // not a valid one.
    static std::size_t PackedSize(const BitmapInfoHeader& header);

    // Checks a packed DIB lying in size bytes: biSize 40 (or a larger header
    // version), planes 1, a supported bit count, no compression, width > 0,
    // height != 0, a colour table of at most 2^bitCount entries (256 at most),
    // and header, table and rows within the bytes. Extra bytes after the rows
    // are allowed. Fills layout on success.
    static Status Validate(const std::uint8_t* data, std::size_t size, DibLayout* layout = nullptr);
    static Status Validate(Handle handle, DibLayout* layout = nullptr,
                           HandleTable& table = HandleTable::Instance());

    // A new zero-filled DIB block (kind Dib): width 1..kMaxDimension,
    // |height| 1..kMaxDimension, bitCount supported; colour tables start as an
    // even grey ramp (entry i of 256 is i, i, i, 0). extraBytes are added after
    // the rows (room for spare rows). 0 on bad arguments or when memory fails.
    static Handle Create(std::int32_t width, std::int32_t height, int bitCount,
                         HandleOwner owner = nullptr, std::size_t extraBytes = 0,
                         HandleTable& table = HandleTable::Instance());

    // Locks and validates; empty when the handle is dead or its bytes are not
    // a valid DIB (the reason is logged at debug level).
    static LockedDib Lock(Handle handle, HandleTable& table = HandleTable::Instance());

    // Writes an even grey ramp into count entries (count 1 gives black).
    static void FillGreyPalette(RgbQuad* palette, std::uint32_t count);
};

}  // namespace platform
