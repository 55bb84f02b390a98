/*
 * Converts between packed DIBs in handle-table memory and QImage, in both directions. ToQImage
 * reads a locked DIB from the top row down. It picks the QImage format from the DIB's bit count
 * and either copies each row or unpacks it. The Handle overload only locks the block first, and
 * that lock is released when the temporary goes. FromQImage converts the picture to a format whose
 * bytes match a DIB row, creates a block with PackedDib::Create, locks it and copies the rows in,
 * freeing the block again if the lock fails.
 */
#include "platform/handles/DibImage.h"

#include <cstring>

#include "platform/core/Log.h"

namespace platform {

namespace {

// Index of pixel x in a row of 1, 4 or 8 bits per pixel (most significant bits first).
std::uint8_t IndexAt(const std::uint8_t* row, std::int32_t x, int bitCount)
{
    // In 1-bit rows pixel 10 is in byte 1, shifted right by 7 - 2 = 5. In 4-bit rows pixel 3 is
    // the low nibble of byte 1. Any other count is read as one byte per pixel.
    switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 0x1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return row[x];
    }
}

}  // namespace

QImage DibImage::ToQImage(const LockedDib& dib)
{
    // An empty or invalid lock gives a null image.
    if (!dib)
        return {};
    const DibLayout& layout = dib.Layout();
    const std::int32_t width = layout.width;
    const std::int32_t height = layout.height;

    switch (layout.bitCount) {
    case 1:
    case 4:
    case 8: {
        // All three indexed depths become one byte per pixel; 1 and 4 bits are unpacked through
        // IndexAt.
        QImage image(width, height, QImage::Format_Indexed8);
        // QImage is null when its pixels could not be allocated, so that case is passed on as a
        // null result.
        if (image.isNull())
            return {};
        // A full table keeps every index drawable, even those the DIB's
        // shorter table lacks.
        QList<QRgb> colours(256, qRgb(0, 0, 0));
        const RgbQuad* palette = dib.Palette();
        // Palette entries past 256 are ignored, since an 8-bit index cannot reach them.
        for (std::uint32_t i = 0; i < layout.paletteEntries && i < 256; ++i)
            colours[int(i)] = qRgb(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
        image.setColorTable(colours);
        for (std::int32_t y = 0; y < height; ++y) {
            // RowFromTop hides the DIB's row order, so y counts from the top on both sides.
            const std::uint8_t* source = dib.RowFromTop(y);
            uchar* target = image.scanLine(y);
            if (layout.bitCount == 8) {
                // Only width bytes are copied; the DIB's row padding is left out.
                std::memcpy(target, source, std::size_t(width));
            } else {
                for (std::int32_t x = 0; x < width; ++x)
                    target[x] = IndexAt(source, x, layout.bitCount);
            }
        }
        return image;
    }
    case 16: {
        QImage image(width, height, QImage::Format_RGB555);
        if (image.isNull())
            return {};
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* source = dib.RowFromTop(y);
            auto* target = reinterpret_cast<quint16*>(image.scanLine(y));
            for (std::int32_t x = 0; x < width; ++x) {
                quint16 pixel;
                // Copied through memcpy rather than a cast, so no alignment of the row is assumed.
                std::memcpy(&pixel, source + 2 * x, 2);
                // Clears the top bit, which 5-5-5 pixels leave unused.
                target[x] = pixel & 0x7FFF;
            }
        }
        return image;
    }
    case 24: {
        // BGR888 keeps the DIB's blue-green-red byte order, so each row is copied as it is, 3 *
        // width bytes.
        QImage image(width, height, QImage::Format_BGR888);
        if (image.isNull())
            return {};
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), dib.RowFromTop(y), std::size_t(width) * 3);
        return image;
    }
    case 32: {
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* source = dib.RowFromTop(y);
            auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, source + 4 * x, 4);
                // Forces the alpha byte to opaque: 0x00336699 becomes 0xFF336699.
                target[x] = pixel | 0xFF000000u;
            }
        }
        return image;
    }
    // Any other bit count gives a null image.
    default: return {};
    }
}

QImage DibImage::ToQImage(Handle handle, HandleTable& table)
{
    // The lock lasts only for this call; the QImage has its own pixel buffer.
    return ToQImage(PackedDib::Lock(handle, table));
}

Handle DibImage::FromQImage(const QImage& image, int bitCount, HandleOwner owner, HandleTable& table)
{
    if (image.isNull())
        return 0;
    // With bitCount 0, mono, indexed and grey pictures get 8 bits (Grayscale16 is reduced to 8)
    // and all others get 24.
    if (bitCount == 0) {
        switch (image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16: bitCount = 8; break;
        default: bitCount = 24; break;
        }
    }
    // 1, 4 and 16 bits, and any other count, are refused here.
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) {
        LOG_ERROR("no " << bitCount << "-bit bitmap from a picture");
        return 0;
    }

    QImage source;
    QList<QRgb> colours;
    switch (bitCount) {
    case 8:
        // Palette pictures keep their colour table; a mono picture is widened to Indexed8 with its
        // two colours.
        if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
            image.format() == QImage::Format_MonoLSB) {
            source = image.convertToFormat(QImage::Format_Indexed8);
            colours = source.colorTable();
        } else {
            // colours stays empty here, so the palette the block got from PackedDib::Create is
            // left as it is.
            source = image.convertToFormat(QImage::Format_Grayscale8);
        }
        break;
    case 24: source = image.convertToFormat(QImage::Format_BGR888); break;
    default: source = image.convertToFormat(QImage::Format_RGB32); break;
    }
    if (source.isNull())
        return 0;

    const Handle handle = PackedDib::Create(source.width(), source.height(), bitCount, owner, 0, table);
    LockedDib dib = PackedDib::Lock(handle, table);
    // When Create gave 0 the lock is empty, and Free of handle 0 only returns false.
    if (!dib) {
        GlobalMemory::Free(handle, table);
        return 0;
    }
    if (!colours.isEmpty()) {
        RgbQuad* palette = dib.Palette();
        // Entries past the picture's table are black: a mono picture fills 2 entries and blacks
        // out the rest.
        for (std::uint32_t i = 0; i < dib.Layout().paletteEntries; ++i) {
            const QRgb colour = i < std::uint32_t(colours.size()) ? colours[int(i)] : qRgb(0, 0, 0);
            palette[i] = RgbQuad{std::uint8_t(qBlue(colour)), std::uint8_t(qGreen(colour)),
                                 std::uint8_t(qRed(colour)), 0};
        }
    }
    const std::int32_t width = dib.Layout().width;
    for (std::int32_t y = 0; y < dib.Layout().height; ++y) {
        std::uint8_t* target = dib.RowFromTop(y);
        const uchar* line = source.constScanLine(y);
        if (bitCount == 32) {
            // The reserved byte of a 32-bit DIB is written as 0.
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, line + 4 * x, 4);
                // Clears the alpha byte so the reserved byte is 0: 0xFF112233 is stored as
                // 0x00112233.
                pixel &= 0x00FFFFFFu;
                std::memcpy(target + 4 * x, &pixel, 4);
            }
        } else {
            // 8 bits copy width bytes and 24 bits copy 3 * width; the row padding is left as
            // Create made it.
            std::memcpy(target, line, std::size_t(width) * std::size_t(bitCount / 8));
        }
    }
    return handle;
}

}  // namespace platform
