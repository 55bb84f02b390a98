#pragma once
// The library's small bitmap class: a bottom-up picture of 8 bits per pixel with
// a 256-entry colour table, or of 24 bits per pixel, whose pixels live in one
// global-memory block (owned, or adopted from a caller), with an optional
// palette made from the colour table. User-interface thread only. Failures are
// FALSE / null results; nothing is reported.

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/DrawUtil.h"

#include <QList>
#include <QRgb>

#include <cstdint>
#include <optional>

class QImage;
class QPainter;

// One entry of a logical palette.
struct PaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

// A logical palette of 256 entries.
struct LogPalette {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 256;
    PaletteEntry palPalEntry[256];
};

constexpr uint8_t kPaletteNoCollapse = 4;

class CImage {
public:
    enum Flags : uint16_t {
        kStretch = 0x1000,    // Draw scales the whole image into the destination
        kExternal = 0x2000,   // the pixel block belongs to somebody else
        kTrueColour = 0x4000, // the screen has more than 8 bits per pixel
        kBusy = 0x8000,       // set while Draw or CreatePalette runs
    };

    CImage();
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Draws the image: stretched into the destination with kStretch, else one
    // pixel per device pixel from the scroll offsets (clamped to the image).
    virtual bool Draw(QPainter* painter, const Rect* destination);
    virtual uint16_t GetKind() const { return m_kind; }
    virtual int Width() const;
    virtual int Height() const;
    virtual bool SetStretch(bool on);
    // Makes a new picture: width clamped to 8..4096 and rounded down to a
    // multiple of 8, height clamped to 8..4096; 24 bits when the low byte of
    // trueColour is non-zero. With an external block (non-zero handle) the block
    // is adopted, never freed here; it must hold the picture's bytes, or Create
    // fails and the image stays empty.
    virtual bool Create(platform::Handle external, int width, int height, uint8_t trueColour);
    virtual bool GetPalette(LogPalette* out) const;
    virtual bool CreatePalette(LogPalette* in);
    // 1 on a true-colour screen; else the entries realised, 0 without a painter
    // or palette.
    virtual unsigned RealizePalette(QPainter* painter, bool background);
    virtual bool Lock();
    virtual void Unlock();
    // A new image of the whole picture or of an inclusive area, clamped to the
    // picture; the caller owns it. Null without pixels or when memory fails.
    virtual CImage* Copy(const Rect* area) const;
    virtual void GetPixel(int x, int y, uint8_t* out) const;
    virtual void SetPixel(int x, int y, const uint8_t* value);

    int GetBitCount() const;

    // What callers read directly: header, colour table, bits while locked.
    const platform::BitmapInfoHeader& Header() const { return m_header; }
    platform::RgbQuad* Colors() { return m_colors; }
    const platform::RgbQuad* Colors() const { return m_colors; }
    uint8_t* Bits() const { return m_bits; }
    uint16_t GetFlags() const { return m_flags; }
    unsigned LockCount() const { return m_lockCount; }
    platform::Handle PixelBlock() const { return m_block; }
    bool HasPaletteObject() const { return m_palette.has_value(); }

    int m_scrollX = 0;
    int m_scrollY = 0;

protected:
    uint16_t m_kind = 1;

private:
    void Release();
    int BytesPerPixel() const { return m_header.biBitCount == 24 ? 3 : 1; }
    // The picture as a top-row-first QImage; null when the block cannot be locked.
    QImage ToQImage() const;

    uint16_t m_flags = 0;
    uint8_t* m_bits = nullptr;
    platform::LockedMemory m_bitsLock;
    platform::Handle m_block = 0;
    std::optional<QList<QRgb>> m_palette;
    platform::BitmapInfoHeader m_header;
    platform::RgbQuad m_colors[256];
    unsigned m_lockCount = 0;
};
