/*
 * Maps cell points to image pixels through the cell layer and formats the value stored at a pixel.
 * ProbeText checks that the pixel lies within the decoded size and takes the busy bit. It then
 * reads the display picture for images of 8 bits or fewer and the raw 16-bit samples otherwise.
 * Each reader returns an empty text when its lock or bounds check fails.
 */
#include "viewer/image/cells/PixelProbe.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/loading/ImageAttributes.h"

#include <cmath>
#include <cstring>

std::optional<QPoint> ProbeMapToImage(const CImageCell* cell, QPoint point) {
    if (cell == nullptr || cell->Image() == nullptr || cell->Layer() == nullptr) return std::nullopt;
    return cell->Layer()->ViewToImage(point);
}

namespace {

// The display picture's pixel of unturned decoded pixel (x, y): the picture is
// laid out by the image's counter-clockwise quarter turns.
QString ReadDisplayPicture(const CImageObject& image, int x, int y) {
    platform::LockedDib dib = platform::PackedDib::Lock(image.m_displayDib);
    if (!dib.ok()) return QString();
    const platform::DibLayout& layout = dib.Layout();
    const int W = image.m_decodedWidth, H = image.m_decodedHeight;
    int tx = x, ty = y;
    // Converts decoded (x, y) to picture coordinates for each quarter turn; with W = 512, one turn
    // takes (10, 20) to (20, 501).
    switch (image.QuarterTurns()) {
    case 1: tx = y; ty = W - 1 - x; break;
    case 2: tx = W - 1 - x; ty = H - 1 - y; break;
    case 3: tx = H - 1 - y; ty = x; break;
    default: break;
    }
    if (tx < 0 || ty < 0 || tx >= layout.width || ty >= layout.height) return QString();
    const int bytes = layout.bitCount / 8;
    if (bytes != 1 && bytes != 3) return QString();
    // Bottom-up pictures store the last row first.
    const size_t row = layout.topDown ? size_t(ty) : size_t(layout.height - 1 - ty);
    const size_t offset = layout.bitsOffset + row * layout.stride + size_t(tx) * size_t(bytes);
    if (offset + size_t(bytes) > dib.Memory().Size()) return QString();
    const uint8_t* p = dib.Memory().Data() + offset;
    if (bytes == 1) return QString::asprintf("(%d,%d)=%d", x, y, p[0]);
    // Pixels are stored blue, green, red, so p[2] is red.
    return QString::asprintf("(%d,%d)=(R:%d,G:%d,B:%d)", x, y, p[2], p[1], p[0]);
}

QString ReadRawSamples(const CImageObject& image, int x, int y) {
    platform::LockedMemory raw = platform::GlobalMemory::Lock(image.m_rawBuffer);
    if (!raw) return QString();
    const size_t samples = image.m_samplesPerPixel > 0 ? image.m_samplesPerPixel : 1;
    // The index counts 16-bit samples; a samples-per-pixel count of 0 or less is taken as 1.
    const size_t index = (size_t(image.m_decodedWidth) * size_t(y) + size_t(x)) * samples;
    if ((index + samples) * 2 > raw.Size()) return QString();
    uint16_t s[3] = {0, 0, 0};
    // At most three samples are copied, the size of s.
    std::memcpy(s, raw.Data() + index * 2, std::min<size_t>(samples, 3) * 2);
    if (samples >= 3) return QString::asprintf("(%d,%d)=(R:%d,G:%d,B:%d)", x, y, s[0], s[1], s[2]);
    double v = s[0];
    if (image.m_pixelRepresentation != 0) {
        // The decoder offset signed samples by 2^(bits stored − 1).
        const int stored = image.m_bitsStored >= 1 && image.m_bitsStored <= 16 ? image.m_bitsStored : 16;
        // With 12 bits stored, 2048 is subtracted.
        v -= double(1 << (stored - 1));
    }
    v = v * RescaleSlopeOf(&image) + image.m_rescaleIntercept;
    // Whole values within int range print as integers, others with %g.
    if (v == std::floor(v) && std::fabs(v) < 2e9) return QString::asprintf("(%d,%d)=%d", x, y, int(v));
    return QString::asprintf("(%d,%d)=%g", x, y, v);
}

}  // namespace

QString ProbeText(CImageObject* image, int x, int y) {
    if (image == nullptr || !image->IsLoaded()) return QString();
    if (x < 0 || y < 0 || x >= image->m_decodedWidth || y >= image->m_decodedHeight) return QString();
    // A busy image gives an empty text rather than waiting.
    if (!image->TryAcquireBusy()) return QString();
    const QString text = image->m_bitsAllocated <= 8 ? ReadDisplayPicture(*image, x, y) : ReadRawSamples(*image, x, y);
    image->ReleaseBusy();
    return text;
}
