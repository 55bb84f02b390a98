/*
 * Builds, checks and locks packed bitmaps held in global-memory blocks. Every path that reads a
 * block's geometry goes through CheckHeader, which turns a header and a byte count into a
 * DibLayout of offsets and sizes. PackedSize runs it with an unlimited byte count to size a new
 * block, and Validate runs it against a real block. Lock runs Validate on each lock, so a
 * LockedDib always carries a layout that fits the bytes it holds. Create chains MakeHeader,
 * PackedSize, GlobalMemory::Alloc and Lock, then writes the header and a grey colour table.
 */
#include "platform/handles/PackedDib.h"

#include <cstring>
#include <limits>
#include <string>

#include "platform/core/Log.h"

namespace platform {

namespace {

// Header sizes of the bitmap header versions that share the 40-byte head.
bool IsKnownHeaderSize(std::uint32_t size)
{
    // 40 is the basic header; 108 and 124 are the larger versions whose first 40 bytes read the
    // same way, and the rest of such a header is skipped because the colour table starts at
    // biSize.
    return size == 40 || size == 108 || size == 124;
}

std::string Num(std::uint64_t value)
{
    return std::to_string(value);
}

// Checks a header against the bytes available for the whole DIB and fills the
// layout. All sizes are computed in 64 bits and compared by division, so no
// product can wrap.
Status CheckHeader(const BitmapInfoHeader& header, std::uint64_t available, DibLayout* layout)
{
    if (!IsKnownHeaderSize(header.biSize))
        return Status::Error("bitmap header size " + Num(header.biSize) + " is not 40, 108 or 124");
    // Checked before the colour table so that bitsOffset below starts from a size already known to
    // fit.
    if (header.biSize > available)
        return Status::Error("bitmap header of " + Num(header.biSize) + " bytes does not fit in " +
                             Num(available) + " bytes");
    if (header.biPlanes != 1)
        return Status::Error("bitmap has " + Num(header.biPlanes) + " planes, not 1");
    if (!PackedDib::IsSupportedBitCount(header.biBitCount))
        return Status::Error("bitmap bit count " + Num(header.biBitCount) + " is not 1, 4, 8, 16, 24 or 32");
    if (header.biCompression != 0)
        return Status::Error("bitmap compression " + Num(header.biCompression) + " is not supported");
    if (header.biWidth <= 0)
        return Status::Error("bitmap width " + std::to_string(header.biWidth) + " is not positive");
    // INT32_MIN is refused because its negation does not fit an int32, and layout->height must
    // hold the row count.
    if (header.biHeight == 0 || header.biHeight == std::numeric_limits<std::int32_t>::min())
        return Status::Error("bitmap height " + std::to_string(header.biHeight) + " is not valid");

    const std::uint64_t entries = PackedDib::PaletteEntries(header);
    // Up to 8 bits the table may hold at most 2^bitCount entries (16 at 4 bits); above that
    // biClrUsed may still name a table, capped at 256.
    const std::uint64_t maxEntries = header.biBitCount <= 8 ? (1u << header.biBitCount) : 256u;
    if (entries > maxEntries)
        return Status::Error("bitmap colour table of " + Num(entries) + " entries exceeds " + Num(maxEntries));

    // entries is at most 256 here, so this sum cannot overflow; for 8 bits with a full table it is
    // 40 + 256 × 4 = 1064.
    const std::uint64_t bitsOffset = header.biSize + entries * sizeof(RgbQuad);
    if (bitsOffset > available)
        return Status::Error("bitmap colour table ends at byte " + Num(bitsOffset) + " of " + Num(available));
    const std::uint64_t rows = header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight;
    const std::uint64_t stride = PackedDib::Stride(header.biWidth, header.biBitCount);
    // rows is at least 1 since height 0 was refused, so the division is defined, and comparing
    // stride against the room per row avoids forming stride × rows before it is known to fit.
    // Example: 3 rows of stride 12 after bitsOffset 40 need available of at least 76.
    if (stride > (available - bitsOffset) / rows)
        return Status::Error("bitmap rows need " + Num(stride) + " × " + Num(rows) + " bytes after byte " +
                             Num(bitsOffset) + ", only " + Num(available - bitsOffset) + " are there");

    if (layout) {
        layout->width = header.biWidth;
        layout->height = static_cast<std::int32_t>(rows);
        layout->topDown = header.biHeight < 0;
        layout->bitCount = header.biBitCount;
        layout->paletteEntries = static_cast<std::uint32_t>(entries);
        layout->paletteOffset = header.biSize;
        layout->bitsOffset = static_cast<std::size_t>(bitsOffset);
        layout->stride = static_cast<std::size_t>(stride);
        // Cannot wrap: the check above bounds stride × rows by available - bitsOffset.
        layout->bitsSize = static_cast<std::size_t>(stride * rows);
    }
    return Status::Ok();
}

}  // namespace

RgbQuad* LockedDib::Palette() const
{
    // A default LockedDib has no memory, so its layout offsets must not be applied to its Data().
    if (!ok() || m_layout.paletteEntries == 0)
        return nullptr;
    return reinterpret_cast<RgbQuad*>(m_memory.Data() + m_layout.paletteOffset);
}

std::size_t PackedDib::Stride(std::int64_t width, int bitCount)
{
    if (width < 0 || bitCount <= 0)
        return 0;
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitCount);
    // Rounds the bits of a row up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31)
    // / 32 = 3 words, 12 bytes; width 1 at 1 bit still takes 4 bytes.
    return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

bool PackedDib::IsSupportedBitCount(int bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}

std::uint64_t PackedDib::PaletteEntries(const BitmapInfoHeader& header)
{
    if (header.biClrUsed != 0)
        return header.biClrUsed;
    if (header.biBitCount >= 1 && header.biBitCount <= 8)
        return std::uint64_t(1) << header.biBitCount;
    return 0;
}

BitmapInfoHeader PackedDib::MakeHeader(std::int32_t width, std::int32_t height, int bitCount)
{
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(bitCount);
    const std::uint64_t rows = height < 0 ? -std::int64_t(height) : height;
    const std::uint64_t size = Stride(width, bitCount) * rows;
    // A size that does not fit the 32-bit field is stored as 0 rather than truncated; nothing here
    // reads biSizeImage back.
    header.biSizeImage = size <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(size) : 0;
    return header;
}

std::size_t PackedDib::PackedSize(const BitmapInfoHeader& header)
{
    DibLayout layout;
    // With the largest size_t as the byte count only the header's own rules apply, so 0 marks a
    // header that is invalid in itself.
    if (!CheckHeader(header, std::numeric_limits<std::size_t>::max(), &layout).ok())
        return 0;
    return layout.bitsOffset + layout.bitsSize;
}

Status PackedDib::Validate(const std::uint8_t* data, std::size_t size, DibLayout* layout)
{
    if (!data)
        return Status::Error("no bitmap data");
    if (size < kHeaderSize)
        return Status::Error("block of " + Num(size) + " bytes is too small for a bitmap header");
    BitmapInfoHeader header;
    // Copied out rather than read in place, so the header is read whatever the alignment of data.
    std::memcpy(&header, data, sizeof header);
    return CheckHeader(header, size, layout);
}

Status PackedDib::Validate(Handle handle, DibLayout* layout, HandleTable& table)
{
    LockedMemory memory = GlobalMemory::Lock(handle, table);
    if (!memory)
        return Status::Error("handle " + Num(handle) + " is not a live, non-empty memory block");
    return Validate(memory.Data(), memory.Size(), layout);
}

Handle PackedDib::Create(std::int32_t width, std::int32_t height, int bitCount, HandleOwner owner,
                         std::size_t extraBytes, HandleTable& table)
{
    // Refused before any memory is taken, with the request logged.
    if (width < 1 || width > kMaxDimension || height == 0 || height < -kMaxDimension || height > kMaxDimension ||
        !IsSupportedBitCount(bitCount)) {
        LOG_ERROR("no bitmap of " << width << " × " << height << " at " << bitCount << " bits");
        return 0;
    }
    const BitmapInfoHeader header = MakeHeader(width, height, bitCount);
    const std::size_t size = PackedSize(header);
    // Also refuses an extraBytes that would make size + extraBytes wrap.
    if (size == 0 || extraBytes > std::numeric_limits<std::size_t>::max() - size)
        return 0;
    // true asks for a zero-filled block, so the pixels start at 0 and only header and palette need
    // writing.
    const Handle handle = GlobalMemory::Alloc(size + extraBytes, true, owner, HandleKind::Dib, table);
    if (handle == 0)
        return 0;
    LockedMemory memory = GlobalMemory::Lock(handle, table);
    // On a failed lock the new block is freed, so no handle outlives a failed Create.
    if (!memory) {
        GlobalMemory::Free(handle, table);
        return 0;
    }
    std::memcpy(memory.Data(), &header, sizeof header);
    const auto entries = static_cast<std::uint32_t>(PaletteEntries(header));
    if (entries > 0)
        FillGreyPalette(reinterpret_cast<RgbQuad*>(memory.Data() + kHeaderSize), entries);
    return handle;
}

LockedDib PackedDib::Lock(Handle handle, HandleTable& table)
{
    LockedMemory memory = GlobalMemory::Lock(handle, table);
    if (!memory)
        return {};
    DibLayout layout;
    // Validated on every lock, not only at Create, because the block may have been rewritten or
    // reallocated through its GlobalMemory handle since.
    const Status status = Validate(memory.Data(), memory.Size(), &layout);
    if (!status.ok()) {
        LOG_DEBUG("handle " << handle << " is not a usable bitmap: " << status.text());
        return {};
    }
    return LockedDib(std::move(memory), layout);
}

void PackedDib::FillGreyPalette(RgbQuad* palette, std::uint32_t count)
{
    if (!palette)
        return;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Spreads 0..255 evenly: 2 entries give 0 and 255, 16 give steps of 17, 256 give i itself;
        // a single entry is 0.
        const auto level = static_cast<std::uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
        palette[i] = RgbQuad{level, level, level, 0};
    }
}

}  // namespace platform
