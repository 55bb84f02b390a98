#pragma once
// Taking an image's picture out of the view control: a caller-owned copy of the
// display DIB with the image's flips applied, the bitmap file of the display DIB
// (written to a temporary file, renamed into place), and the histogram block of
// a one-sample image. Each takes the image's busy bit by compare-and-swap for as
// long as it reads the buffers and fails (0 / false) when a worker holds it.
// User-interface thread.

#include "platform/handles/HandleTable.h"

#include <cstdint>
#include <string>
#include <vector>

class CImageObject;

namespace image_export {

// GetDIB: a new packed DIB (owner: the caller) with vertical and horizontal flips
// applied; 0 when the image is not loaded, busy or has no display DIB.
platform::Handle CopyDisplayDib(CImageObject& image);

// SaveBitmap: "BM" header (file size 14 + block size, bits at 14 + 40 + palette
// bytes), then the whole DIB block unchanged. False when nothing was written.
bool WriteBitmapFile(CImageObject& image, const std::string& path);

// The histogram block's header fields from its counts.
struct HistogramExtremes {
    uint32_t max = 0;      // the second-largest count (the largest set aside)
    uint32_t min = 65535;  // the smallest non-zero count
};
HistogramExtremes Extremes(const uint32_t* counts, size_t bins);

// GetHistogram: a zero-filled block {region, max, min, bins, counts[bins]}; the
// region handle (kind Region, a QPainterPath in image pixels, may be 0) goes
// into the first field and its bounding box limits the counted area. 0 when the
// image does not have one sample, is busy, or memory fails. Bins: 256 up to 8
// bits allocated (display DIB bytes), else 2^bits allocated capped at 65536 (the
// 16-bit pixel buffer).
platform::Handle MakeHistogram(CImageObject& image, platform::Handle region);

}  // namespace image_export
