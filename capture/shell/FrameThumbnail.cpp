/*
 * Builds a 64-pixel-wide nearest-neighbour thumbnail: it sizes the DIB from the frame's aspect
 * ratio, then for each output row and column picks the nearest source row and column and copies
 * that one pixel's bytes.
 */
#include "capture/shell/FrameThumbnail.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"

#include <algorithm>
#include <cstring>

namespace {

int RoundedRatio(std::int64_t numerator, std::int64_t denominator)
{
    // Division rounded to the nearest whole number, halves up, for non-negative terms: 5/2 gives
    // (10 + 2)/4 = 3.
    return int((2 * numerator + denominator) / (2 * denominator));
}

}  // namespace

platform::Handle MakeFrameThumbnail(int width, int height, int bitCount,
                                    const std::function<const std::uint8_t*(int memoryRow)>& memoryRow)
{
    if (width <= 0 || height <= 0 || (bitCount != 8 && bitCount != 24))
        return 0;
    const int w = 64;
    // At least one row, so a very wide frame still yields a DIB; a 640×480 frame gives h = 48.
    const int h = std::max(1, RoundedRatio(std::int64_t(64) * height, width));
    const int pixel = bitCount / 8;
    const platform::Handle dib =
        platform::PackedDib::Create(w, h, bitCount, nullptr, platform::PackedDib::Stride(w, bitCount));
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    if (!locked) {
        platform::GlobalMemory::Free(dib);
        return 0;
    }
    locked.Header().biSizeImage = std::uint32_t(64 * h * pixel);
    for (int r = 0; r < h; ++r) {
        // The min keeps a rounded-up index inside the frame; with height 480 and h 48, row 47 maps
        // to 470.
        const int sourceRow = std::min(height - 1, RoundedRatio(std::int64_t(r) * height, h));
        const std::uint8_t* source = memoryRow(sourceRow);
        std::uint8_t* out = locked.MemoryRow(r);
        for (int x = 0; x < w; ++x) {
            const int sourceColumn = std::min(width - 1, RoundedRatio(std::int64_t(x) * width, w));
            std::memcpy(out + x * pixel, source + std::size_t(sourceColumn) * pixel, std::size_t(pixel));
        }
    }
    return dib;
}
