#pragma once
// Image objects for cell tests: a loaded 8-bit grey image with a display
// picture of a pattern (value (x × 7 + y × 31) mod 256 at unturned pixel x, y);
// the count of a picture's pixels that pass a test; and how near tesseract's
// reading of a cell comes to the text the cell was given.

#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The pixels of area (clipped to the picture) for which test holds.
inline int CountPixels(const QImage& picture, QRect area, const std::function<bool(QColor)>& test) {
    int n = 0;
    area &= picture.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += test(picture.pixelColor(x, y));
    return n;
}

// How many glyphs a reading got wrong at its best place: the fewest insertions,
// deletions and changes that turn some part of reading into expected (white
// space dropped, full-width punctuation taken as its ASCII twin, as tesseract
// reads either for either).
inline int Misreadings(const QString& reading, const QString& expected) {
    const auto plain = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        const QString full = QStringLiteral("（）：，；！？－"), ascii = QStringLiteral("():,;!?-");
        for (qsizetype i = 0; i < full.size(); ++i) text.replace(full[i], ascii[i]);
        return text;
    };
    const QString text = plain(reading), want = plain(expected);
    std::vector<int> row(size_t(text.size()) + 1, 0);  // a match may start anywhere
    for (qsizetype i = 1; i <= want.size(); ++i) {
        std::vector<int> next(row.size());
        next[0] = int(i);
        for (qsizetype j = 1; j <= text.size(); ++j)
            next[size_t(j)] = std::min({row[size_t(j)] + 1, next[size_t(j - 1)] + 1,
                                        row[size_t(j - 1)] + (want[i - 1] != text[j - 1])});
        row = std::move(next);
    }
    return *std::min_element(row.begin(), row.end());
}

// Whether a reading holds expected but for a misread glyph or so: one for every
// six glyphs of expected, at least one. The texts a test tells apart differ by more.
inline bool ReadsAs(const QString& reading, const QString& expected) {
    const qsizetype glyphs = QString(expected).remove(QRegularExpression(QStringLiteral("\\s"))).size();
    return Misreadings(reading, expected) <= std::max<qsizetype>(1, glyphs / 6);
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
