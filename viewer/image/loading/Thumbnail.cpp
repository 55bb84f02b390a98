/*
 * Builds a 64-pixel-wide, bottom-up packed DIB from an image's display DIB by nearest-neighbour
 * sampling, either 8-bit with a 256-step grey palette or 24-bit, and caches it on disk as "ICON"
 * followed by the DIB. MakeThumbnail first asks ReadCache, which accepts a file only when its
 * header fits what MakeThumbnail produces. Only on a miss does it scale the display DIB, store the
 * handle in m_thumbnailDib, set kImageReportPosition and hand the bytes to WriteCache. WriteCache
 * writes a hidden file in the target's folder and renames it over the target without syncing.
 */
#include "viewer/image/loading/Thumbnail.h"

#include "platform/core/Log.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/RegularFile.h"
#include "platform/paths/WriterFile.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/DrawUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

constexpr int kThumbnailWidth = 64;
// Caps the height at 256 times the width: an image 1 pixel wide and 1000 tall asks for MulDiv(64,
// 1000, 1) = 64000 rows, clamped to 16384.
constexpr int kTallestThumbnail = 64 * 256;

// The largest cache file: the magic, a header, a colour table and the tallest
// 24-bit picture (with room to spare).
constexpr uint64_t kLargestCache = 4 + 40 + 1024 + uint64_t(kThumbnailWidth) * kTallestThumbnail * 3 + 4096;

// The cached DIB when the file holds a sound one; a name that is no regular
// file of a cache's size (a FIFO, a device) reads as no cache.
platform::Handle ReadCache(const std::string& path)
{
    const std::optional<std::string> file = platform::ReadRegularFile(path, kLargestCache);
    if (!file || file->size() < 4 || std::memcmp(file->data(), "ICON", 4) != 0)
        return 0;
    // The DIB proper, without the four-byte magic; every offset below counts from here.
    const std::vector<uint8_t> bytes(file->begin() + 4, file->end());
    if (bytes.size() < 40)
        return 0;
    platform::BitmapInfoHeader header;
    std::memcpy(&header, bytes.data(), 40);
    // Only bottom-up (positive height), uncompressed, 64-wide, 8- or 24-bit headers pass, the same
    // shapes MakeThumbnail writes.
    if (header.biSize != 40 || header.biWidth != kThumbnailWidth || header.biHeight < 1 ||
        header.biHeight > kTallestThumbnail || header.biPlanes != 1 || header.biCompression != 0 ||
        (header.biBitCount != 8 && header.biBitCount != 24))
        return 0;
    const size_t palette = header.biBitCount == 8 ? 1024 : 0;
    // Rows need no padding because 64 pixels give 64 or 192 bytes, both multiples of 4; an 8-bit,
    // 64-row cache needs 40 + 1024 + 4096 = 5160 bytes.
    const size_t needed = 40 + palette + size_t(kThumbnailWidth) * size_t(header.biHeight) * header.biBitCount / 8;
    // A longer file is accepted and copied whole, including the spare row MakeThumbnail writes.
    if (bytes.size() < needed)
        return 0;
    platform::Handle block = platform::GlobalMemory::Alloc(bytes.size() + 6, true);
    platform::LockedMemory memory = platform::GlobalMemory::Lock(block);
    // If the block cannot be locked it is freed here, so a failed read leaks nothing and reports
    // no cache.
    if (!memory) {
        platform::GlobalMemory::Free(block);
        return 0;
    }
    std::memcpy(memory.Data(), bytes.data(), bytes.size());
    return block;
}

void WriteCache(const std::string& path, const uint8_t* dib, size_t size)
{
    std::error_code error;
    const std::filesystem::path target(path);
    // A bare file name has no parent, so the folder becomes the current directory.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The error is ignored: a folder that could not be made shows up as a failure of Create below.
    std::filesystem::create_directories(folder, error);
    // A cache: made again when lost, so no sync; all or nothing all the same.
    static const std::regex kHiddenName = platform::HiddenNamePattern("thumbnail");
    platform::ClaimAbandonedFilesOnce(folder, "thumbnail", kHiddenName, "thumbnail cache");
    platform::WriterFile file;
    // Each step runs only after the previous one succeeded, so the first failure's status is the
    // one logged and the target is never partly written.
    platform::Status status = file.Create(folder, "thumbnail");
    if (status.ok())
        status = file.Write("ICON");
    if (status.ok())
        status = file.Write(std::string_view(reinterpret_cast<const char*>(dib), size));
    if (status.ok())
        status = file.Replace(target.filename().string(), {platform::Durability::NotSynced});
    if (!status.ok())
        LOG_WARNING("thumbnail cache not written: " << status.text());
}

}  // namespace

// Errors are ignored, and a path with no parent folder does nothing.
void CreateDirectoryChain(const std::string& path)
{
    const std::filesystem::path target(path);
    std::error_code error;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
}

void MakeThumbnail(CImageObject* image)
{
    // Nothing to scale without a display DIB, and an existing thumbnail is never replaced.
    if (!image || image->m_displayDib == 0 || image->m_thumbnailDib != 0)
        return;
    if (!image->m_iconPath.empty()) {
        // A sound cache skips both the scaling and the write-back.
        if (platform::Handle cached = ReadCache(image->m_iconPath)) {
            image->m_thumbnailDib = cached;
            image->SetFlags(kImageReportPosition);
            return;
        }
    }
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
    platform::DibLayout layout;
    // Top-down DIBs and depths other than 8 and 24 bits leave the image without a thumbnail.
    if (!dib || !platform::PackedDib::Validate(dib.Data(), dib.Size(), &layout).ok() || layout.topDown ||
        (layout.bitCount != 8 && layout.bitCount != 24) || layout.width < 1 || layout.height < 1)
        return;
    const int w = layout.width, h = layout.height, b = layout.bitCount / 8;
    // Height keeps the aspect ratio, rounded: 512 × 256 gives 32 rows; 1000 × 1 gives MulDiv(64,
    // 1, 1000) = 0, clamped to 1.
    const int t = std::clamp(MulDiv(kThumbnailWidth, h, w), 1, kTallestThumbnail);
    const size_t palette = b == 1 ? 1024 : 0;
    // Allocates t + 1 rows, one more than the header's biSizeImage counts; this whole size is also
    // what goes to the cache.
    const size_t size = size_t(b) * size_t(t + 1) * kThumbnailWidth + 40 + palette;
    platform::Handle block = platform::GlobalMemory::Alloc(size, true);
    platform::LockedMemory thumb = platform::GlobalMemory::Lock(block);
    if (!thumb) {
        platform::GlobalMemory::Free(block);
        return;
    }
    platform::BitmapInfoHeader header;
    header.biWidth = kThumbnailWidth;
    header.biHeight = t;
    header.biBitCount = uint16_t(layout.bitCount);
    header.biSizeImage = uint32_t(kThumbnailWidth * t * b);
    std::memcpy(thumb.Data(), &header, 40);
    // Only the 8-bit case has a palette: entry i is grey (i, i, i), so sample values keep their
    // meaning.
    for (size_t i = 0; i < palette / 4; ++i) {
        const platform::RgbQuad q{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        std::memcpy(thumb.Data() + 40 + 4 * i, &q, 4);
    }
    uint8_t* bits = thumb.Data() + 40 + palette;
    const size_t rowBytes = size_t(kThumbnailWidth) * size_t(b);
    // Both DIBs are bottom-up, so thumbnail row r takes source row MulDiv(r, h, t) in the same
    // orientation: for h = 512 and t = 64, row 1 reads row 8.
    for (int r = 0; r < t; ++r) {
        const uint8_t* source =
            dib.Data() + layout.bitsOffset + size_t(std::clamp(MulDiv(r, h, t), 0, h - 1)) * layout.stride;
        uint8_t* out = bits + size_t(r) * rowBytes;
        // Columns are picked the same way, MulDiv(c, w, 64), copying b bytes per pixel.
        for (int c = 0; c < kThumbnailWidth; ++c)
            std::memcpy(out + size_t(c) * size_t(b), source + size_t(std::clamp(MulDiv(c, w, kThumbnailWidth), 0, w - 1)) * size_t(b),
                        size_t(b));
    }
    image->m_thumbnailDib = block;
    image->SetFlags(kImageReportPosition);
    // The cache is written only after the handle is stored, so a failed write still leaves the
    // in-memory thumbnail.
    if (!image->m_iconPath.empty())
        WriteCache(image->m_iconPath, thumb.Data(), size);
}
