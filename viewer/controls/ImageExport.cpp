/*
 * Copies an image's display DIB with its flips applied, writes the DIB out as a bitmap file, and
 * builds a histogram block for a one-sample image. Each entry point holds the image's busy bit
 * through a BusyHold for as long as it reads the image's buffers, and returns 0 or false when the
 * bit is already taken. MakeHistogram builds its counts first, then passes them to Extremes to get
 * the two header values.
 */
#include "viewer/controls/ImageExport.h"

#include "platform/core/Log.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"
#include "viewer/image/CImageObject.h"

#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace image_export {

using platform::GlobalMemory;
using platform::Handle;
using platform::PackedDib;

namespace {

// Holds the busy bit of an image for a scope.
class BusyHold {
public:
    // m_held is true only when the bit was free and this hold took it, so the destructor releases
    // only a bit it took itself.
    explicit BusyHold(CImageObject& image) : m_image(image), m_held(image.TryAcquireBusy()) {}
    ~BusyHold()
    {
        if (m_held)
            m_image.ReleaseBusy();
    }
    bool Held() const { return m_held; }

private:
    CImageObject& m_image;
    bool m_held;
};

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

Handle CopyDisplayDib(CImageObject& image)
{
    if (!image.IsLoaded() || !image.m_displayDib)
        return 0;
    BusyHold busy(image);
    if (!busy.Held())
        return 0;
    const size_t size = GlobalMemory::Size(image.m_displayDib);
    if (size < 1)
        return 0;
    const Handle copy = GlobalMemory::Copy(image.m_displayDib, nullptr);
    if (!copy)
        return 0;
    const uint32_t flags = image.Flags();
    // Without a flip flag, the copy is returned unchanged and is never locked.
    if (!(flags & (kImageFlipVertical | kImageFlipHorizontal)))
        return copy;
    platform::LockedDib dib = PackedDib::Lock(copy);
    // Whenever this returns 0, the copy has already been freed, so the caller never owns a
    // half-made block.
    if (!dib) {
        GlobalMemory::Free(copy);
        return 0;
    }
    const auto& layout = dib.Layout();
    const int H = layout.height;
    const int W = layout.width;
    // Pixel width in bytes, used only by the horizontal flip, which runs only for 8- and 24-bit
    // DIBs; other bit counts get the vertical flip alone.
    const int bytes = layout.bitCount == 24 ? 3 : 1;
    if (flags & kImageFlipVertical) {
        std::vector<uint8_t> row(layout.stride);
        // The rows are swapped in pairs through a spare row. With an odd height the middle row
        // stays put, for example H=5 swaps rows 0↔4 and 1↔3.
        for (int i = 0; i < H / 2; ++i) {
            uint8_t* a = dib.MemoryRow(i);
            uint8_t* b = dib.MemoryRow(H - 1 - i);
            std::memcpy(row.data(), a, layout.stride);
            std::memcpy(a, b, layout.stride);
            std::memcpy(b, row.data(), layout.stride);
        }
    }
    if ((flags & kImageFlipHorizontal) && (layout.bitCount == 8 || layout.bitCount == 24)) {
        for (int y = 0; y < H; ++y) {
            uint8_t* row = dib.MemoryRow(y);
            // Pixel j trades places with pixel W-1-j, so for W=5 pixels 0↔4 and 1↔3 are swapped
            // and pixel 2 stays.
            for (int j = 0; j < W / 2; ++j)
                std::swap_ranges(row + j * bytes, row + (j + 1) * bytes, row + (W - 1 - j) * bytes);
        }
    }
    return copy;
}

bool WriteBitmapFile(CImageObject& image, const std::string& path)
{
    if (!image.m_displayDib || path.empty())
        return false;
    BusyHold busy(image);
    if (!busy.Held())
        return false;
    platform::LockedDib dib = PackedDib::Lock(image.m_displayDib);
    if (!dib)
        return false;
    const platform::LockedMemory& block = dib.Memory();
    // The DIB's own bytes: header, palette and rows (a block may hold slack after them).
    const size_t size = std::min(block.Size(), dib.Layout().bitsOffset + dib.Layout().bitsSize);
    // Offsets 2 and 10 hold the file size and the offset of the bits; the other bytes after "BM"
    // stay zero.
    uint8_t header[14] = {'B', 'M'};
    PutU32(header + 2, uint32_t(14 + size));
    PutU32(header + 10, uint32_t(14 + dib.Layout().bitsOffset));
    // The writers' file beside the target, renamed over it once complete.
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    static const std::regex kHiddenName = platform::HiddenNamePattern("bitmap");
    // The file is written in the target's own folder, so Replace can rename it over the target.
    platform::ClaimAbandonedFilesOnce(folder, "bitmap", kHiddenName, "bitmap export");
    platform::WriterFile file;
    // Each step runs only while the previous ones succeeded; the first failure skips the rest and
    // is logged.
    platform::Status status = file.Create(folder, "bitmap");
    if (status.ok())
        status = file.Write(std::string_view(reinterpret_cast<const char*>(header), sizeof header));
    if (status.ok())
        status = file.Write(std::string_view(reinterpret_cast<const char*>(block.Data()), size));
    if (status.ok())
        status = file.Replace(target.filename().string());
    if (!status.ok())
        LOG_WARNING("bitmap export: " << status.text());
    return status.ok();
}

// Example: counts {0,5,9,3,9} give min 3 and max 9, because the second 9 is not above largest and
// becomes second. When all counts are zero, the result is max 0 and min 65535.
HistogramExtremes Extremes(const uint32_t* counts, size_t bins)
{
    HistogramExtremes e;
    uint32_t largest = 0, second = 0;
    for (size_t i = 0; i < bins; ++i) {
        const uint32_t c = counts[i];
        if (!c)
            continue;
        e.min = std::min(e.min, c);
        if (c > largest) {
            second = largest;
            largest = c;
        } else if (c > second) {
            second = c;
        }
    }
    e.max = second;
    return e;
}

Handle MakeHistogram(CImageObject& image, Handle region)
{
    if (image.m_samplesPerPixel != 1)
        return 0;
    const bool eightBit = image.m_bitsAllocated <= 8;
    // Bins: 256 up to 8 bits allocated, otherwise 2^bits capped at 65536, so 12 bits gives 4096.
    const size_t bins = eightBit ? 256 : size_t(1) << std::min<int>(image.m_bitsAllocated, 16);
    // 1044 is 20+4×256: four header words and the counts, with the last 4 bytes left unwritten.
    const size_t blockSize = eightBit ? 1044 : 20 + 4 * bins;
    BusyHold busy(image);
    if (!busy.Held())
        return 0;
    const Handle block = GlobalMemory::Alloc(blockSize, true, nullptr);
    if (!block)
        return 0;
    platform::LockedMemory out = GlobalMemory::Lock(block);
    if (!out)
        return block;
    std::vector<uint32_t> counts(bins, 0);

    // The counted area: the picture, or the region's bounding box inside it.
    auto countArea = [&](int width, int height, auto&& valueAt) {
        int x0 = 0, y0 = 0, x1 = width, y1 = height;
        if (region) {
            auto path = platform::HandleTable::Instance().Find<QPainterPath>(region, platform::HandleKind::Region);
            if (path) {
                const QRect box = path->boundingRect().toAlignedRect();
                x0 = std::max(x0, box.left());
                y0 = std::max(y0, box.top());
                // QRect right() and bottom() are inclusive, hence the +1. A 20-pixel-wide box at
                // left 10 gives x1 = 30.
                x1 = std::min(x1, box.right() + 1);
                y1 = std::min(y1, box.bottom() + 1);
            }
        }
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t v = valueAt(x, y);
                // Values outside the bins are not counted.
                if (v < bins)
                    ++counts[v];
            }
    };

    if (eightBit) {
        platform::LockedDib dib = PackedDib::Lock(image.m_displayDib);
        if (dib && dib.Layout().bitCount == 8) {
            // The display DIB's own size: a turned or reduced picture is never read past.
            countArea(dib.Layout().width, dib.Layout().height,
                      [&dib](int x, int y) { return uint32_t(dib.RowFromTop(y)[x]); });
        }
    } else if (image.m_rawBuffer && image.m_bitsAllocated == 16) {
        platform::LockedMemory raw = GlobalMemory::Lock(image.m_rawBuffer);
        const size_t W = size_t(std::max(0, image.m_decodedWidth));
        const size_t H = size_t(std::max(0, image.m_decodedHeight));
        // Counting happens only for 16 bits allocated with a buffer big enough for W×H samples;
        // otherwise every count stays zero.
        if (raw && raw.Size() >= W * H * 2) {
            const auto* values = reinterpret_cast<const uint16_t*>(raw.Data());
            countArea(int(W), int(H), [values, W](int x, int y) { return uint32_t(values[size_t(y) * W + size_t(x)]); });
        }
    }
    const HistogramExtremes e = Extremes(counts.data(), bins);
    uint8_t* p = out.Data();
    PutU32(p, region);
    PutU32(p + 4, e.max);
    PutU32(p + 8, e.min);
    PutU32(p + 12, uint32_t(bins));
    std::memcpy(p + 16, counts.data(), bins * 4);
    return block;
}

}  // namespace image_export
