#pragma once
// Image objects for cell tests: a loaded 8-bit grey image with a display
// picture of a pattern (value (x × 7 + y × 31) mod 256 at unturned pixel x, y);
// and the count of a picture's pixels that pass a test.

#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>
#include <memory>

// The pixels of area (clipped to the picture) for which test holds.
inline int CountPixels(const QImage& picture, QRect area, const std::function<bool(QColor)>& test) {
    int n = 0;
    area &= picture.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(picture.pixelColor(x, y));
    return n;
}

inline uint8_t PatternValue(int x, int y) { return uint8_t((x * 7 + y * 31) % 256); }

inline std::unique_ptr<CImageObject> MakeGreyImage(int width, int height, int frames = 1, int turns = 0) {
    auto image = std::make_unique<CImageObject>("");
    const bool sideways = turns == 1 || turns == 3;
    const int w = sideways ? height : width, h = sideways ? width : height;
    image->m_displayDib = platform::PackedDib::Create(w, h, 8);
    platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
    platform::PackedDib::FillGreyPalette(dib.Palette(), 256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int tx = x, ty = y;
            switch (turns) {
            case 1: tx = y; ty = width - 1 - x; break;
            case 2: tx = width - 1 - x; ty = height - 1 - y; break;
            case 3: tx = height - 1 - y; ty = x; break;
            default: break;
            }
            dib.RowFromTop(ty)[tx] = PatternValue(x, y);
        }
    dib.Unlock();
    image->m_columns = image->m_decodedWidth = width;
    image->m_rows = image->m_decodedHeight = height;
    image->m_samplesPerPixel = 1;
    image->m_bitsAllocated = image->m_bitsStored = 8;
    image->m_highBit = 7;
    image->m_numberOfFrames = uint16_t(frames);
    image->m_windowWidth = 256;
    image->m_windowCentre = 128;
    image->SetQuarterTurns(turns);
    image->SetFlags(kImageLoaded);
    return image;
}
