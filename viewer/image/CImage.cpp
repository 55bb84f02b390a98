/*
 * Implements a bottom-up bitmap of 8 or 24 bits per pixel kept in one global-memory block. Create
 * sizes the picture and allocates or adopts that block, and Release frees it unless it was
 * adopted. Lock and Unlock count nested uses of the raw bits that GetPixel and SetPixel need,
 * while ToQImage and Copy lock the block themselves for each call. Draw goes through ToQImage,
 * which flips the rows to top-first. kBusy keeps Draw from running while Draw or CreatePalette is
 * under way. A palette list is built from the colour table only when the screen is not true
 * colour.
 */
#include "viewer/image/CImage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>

CImage::CImage() {
    m_header.biSize = 0;
    m_header.biPlanes = 0;
    // Ask the screen for its colour depth; without one the flags stay clear.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // A depth of 9 or more means more than 8 bits per pixel. Then RealizePalette reports 1
            // and CreatePalette keeps no palette list.
            if (screen->depth() >= 9) m_flags |= kTrueColour;
        }
    }
}

CImage::~CImage() { Release(); }

void CImage::Release() {
    // Any outstanding lock is dropped whatever the count, so the block can be freed below.
    m_bitsLock.Unlock();
    m_bits = nullptr;
    m_lockCount = 0;
    // An adopted block is only forgotten here, never freed.
    if (m_block != 0 && !(m_flags & kExternal)) platform::GlobalMemory::Free(m_block);
    m_block = 0;
    m_palette.reset();
}

int CImage::Width() const { return m_block != 0 ? m_header.biWidth : 0; }
int CImage::Height() const { return m_block != 0 ? m_header.biHeight : 0; }
int CImage::GetBitCount() const { return m_block != 0 ? m_header.biBitCount : 0; }

// Returns the state just requested, not the previous one.
bool CImage::SetStretch(bool on) {
    if (on) m_flags |= kStretch;
    else m_flags &= uint16_t(~kStretch);
    return on;
}

bool CImage::Create(platform::Handle external, int width, int height, uint8_t trueColour) {
    Release();
    // Examples: width 1001 becomes 1000, 5 becomes 8, and 5000 becomes 4096; a height of 3 becomes
    // 8.
    width = std::clamp(width, 8, 4096) / 8 * 8;
    height = std::clamp(height, 8, 4096);
    const int bytesPerPixel = trueColour != 0 ? 3 : 1;
    const size_t sizeImage = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    // Release has already run, so if the adopted block turns out too small, the image is left
    // empty (Width and Height return 0).
    if (external != 0) {
        // An adopted block must hold every row the image will read or write.
        if (platform::GlobalMemory::Size(external) < sizeImage) {
            m_flags &= uint16_t(~kExternal);
            return false;
        }
        m_flags |= kExternal;
        m_block = external;
    } else {
        m_flags &= uint16_t(~kExternal);
        // An owned block is allocated one row larger than the picture's own bytes.
        m_block = platform::GlobalMemory::Alloc(size_t(height + 1) * size_t(width) * size_t(bytesPerPixel));
        if (m_block == 0) return false;
    }
    m_header = platform::BitmapInfoHeader{};
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biBitCount = uint16_t(bytesPerPixel * 8);
    m_header.biSizeImage = uint32_t(sizeImage);
    // An 8-bit picture starts with a grey ramp: entry i is (i, i, i).
    if (bytesPerPixel == 1) {
        for (int i = 0; i < 256; ++i)
            m_colors[i] = platform::RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    return true;
}

bool CImage::Lock() {
    // Every call is counted, even one that fails, so each Lock needs its own Unlock. The block is
    // mapped only when no mapping is held yet.
    ++m_lockCount;
    if (m_bits == nullptr && m_block != 0) {
        m_bitsLock = platform::GlobalMemory::Lock(m_block);
        m_bits = m_bitsLock.Data();
    }
    return m_bits != nullptr;
}

void CImage::Unlock() {
    // Extra Unlock calls past zero are ignored.
    if (m_lockCount > 0) --m_lockCount;
    if (m_lockCount == 0 && m_bits != nullptr) {
        m_bitsLock.Unlock();
        m_bits = nullptr;
    }
}

bool CImage::GetPalette(LogPalette* out) const {
    // A null destination succeeds without writing anything.
    if (out == nullptr) return true;
    out->palVersion = 0x300;
    out->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        out->palPalEntry[i].peRed = m_colors[i].rgbRed;
        out->palPalEntry[i].peGreen = m_colors[i].rgbGreen;
        out->palPalEntry[i].peBlue = m_colors[i].rgbBlue;
    }
    return true;
}

bool CImage::CreatePalette(LogPalette* in) {
    // The flag set here makes a Draw started meanwhile return false.
    m_flags |= kBusy;
    if (in == nullptr) {
        m_flags &= uint16_t(~kBusy);
        return false;
    }
    for (int i = 0; i < 256; ++i) {
        PaletteEntry& e = in->palPalEntry[i];
        // RgbQuad keeps blue, green, red in that order. The flags are also written back into the
        // caller's palette.
        m_colors[i] = platform::RgbQuad{e.peBlue, e.peGreen, e.peRed, kPaletteNoCollapse};
        e.peFlags = kPaletteNoCollapse;
    }
    m_palette.reset();
    if (!(m_flags & kTrueColour)) {
        QList<QRgb> table;
        table.reserve(256);
        for (const PaletteEntry& e : in->palPalEntry) table.append(qRgb(e.peRed, e.peGreen, e.peBlue));
        m_palette = std::move(table);
    }
    m_flags &= uint16_t(~kBusy);
    return true;
}

unsigned CImage::RealizePalette(QPainter* painter, bool) {
    if (m_flags & kTrueColour) return 1;
    // Otherwise this returns the number of entries kept by CreatePalette, which is 256.
    if (painter == nullptr || !m_palette) return 0;
    // Qt paints in true colour: realising maps every entry.
    return unsigned(m_palette->size());
}

QImage CImage::ToQImage() const {
    if (m_block == 0) return QImage();
    platform::LockedMemory memory = platform::GlobalMemory::Lock(m_block);
    if (!memory.ok()) return QImage();
    const int w = m_header.biWidth, h = m_header.biHeight, bpp = BytesPerPixel();
    const size_t row = size_t(w) * size_t(bpp);
    // A block smaller than the picture's rows gives a null image instead of a partial read.
    if (memory.Size() < row * size_t(h)) return QImage();
    QImage image(w, h, bpp == 3 ? QImage::Format_BGR888 : QImage::Format_Indexed8);
    if (image.isNull()) return image;
    if (bpp == 1) {
        QList<QRgb> table;
        table.reserve(256);
        for (const auto& c : m_colors) table.append(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
        image.setColorTable(table);
    }
    // Rows are stored bottom-up, so QImage row y comes from stored row h - 1 - y.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), memory.Data() + size_t(h - 1 - y) * row, row);
    return image;
}

bool CImage::Draw(QPainter* painter, const Rect* destination) {
    if ((m_flags & kBusy) || painter == nullptr || destination == nullptr) return false;
    m_flags |= kBusy;
    const QImage image = ToQImage();
    if (image.isNull()) {
        m_flags &= uint16_t(~kBusy);
        return false;
    }
    const QRect dest(destination->left, destination->top, destination->Width(), destination->Height());
    if (m_flags & kStretch) {
        painter->drawImage(dest, image);
    } else {
        // The width is rounded up to a multiple of 8: a destination 100 wide uses 104. With a
        // 256-wide image, a scroll of 200 is pulled back to 152; with a 300-wide destination
        // (304), it would become -48, which the max below turns into 0, drawing all 256 columns.
        const int w = (destination->Width() + 7) / 8 * 8;
        const int h = destination->Height();
        if (m_scrollX + w > m_header.biWidth) m_scrollX = m_header.biWidth - w;
        if (m_scrollY + h > m_header.biHeight) m_scrollY = m_header.biHeight - h;
        // A destination larger than the image would push the window off its
        // top-left corner; keep it on the picture and show what there is.
        m_scrollX = std::max(m_scrollX, 0);
        m_scrollY = std::max(m_scrollY, 0);
        const int sw = std::min(w, m_header.biWidth - m_scrollX);
        const int sh = std::min(h, m_header.biHeight - m_scrollY);
        if (sw >= 1 && sh >= 1)
            painter->drawImage(QPoint(dest.left(), dest.top()), image, QRect(m_scrollX, m_scrollY, sw, sh));
    }
    m_flags &= uint16_t(~kBusy);
    return true;
}

CImage* CImage::Copy(const Rect* area) const {
    if (m_block == 0) return nullptr;
    auto copy = std::make_unique<CImage>();
    const int bpp = BytesPerPixel();
    const int srcW = m_header.biWidth, srcH = m_header.biHeight;
    {
        platform::LockedMemory source = platform::GlobalMemory::Lock(m_block);
        if (!source.ok()) return nullptr;
        if (area == nullptr) {
            if (!copy->Create(0, srcW, srcH, GetBitCount() == 24 ? 1 : 0)) return nullptr;
            platform::LockedMemory target = platform::GlobalMemory::Lock(copy->m_block);
            if (!target.ok()) return nullptr;
            std::memcpy(target.Data(), source.Data(), std::min<size_t>(m_header.biSizeImage, target.Size()));
        } else {
            // The area is inclusive, hence the + 1.
            int w = std::min(area->right - area->left + 1, srcW);
            int h = std::min(area->bottom - area->top + 1, srcH);
            if (w < 1 || h < 1) return nullptr;
            int left = area->left, top = area->top;
            // An area that runs off the picture is shifted back inside it, not shrunk. With a
            // picture 100 wide, left 90 and width 20 becomes left 80.
            if (left < 0) left = 0;
            else if (left + w > srcW) left = srcW - w;
            if (top < 0) top = 0;
            else if (top + h > srcH) top = srcH - h;
            if (!copy->Create(0, w, h, bpp == 3 ? 1 : 0)) return nullptr;
            platform::LockedMemory target = platform::GlobalMemory::Lock(copy->m_block);
            if (!target.ok()) return nullptr;
            const int newW = copy->m_header.biWidth, newH = copy->m_header.biHeight;
            // The new width may exceed w (rounded up to 8): never read past the row.
            const size_t bytes = size_t(std::min(newW, srcW - left)) * size_t(bpp);
            const size_t srcRow = size_t(srcW) * size_t(bpp), dstRow = size_t(newW) * size_t(bpp);
            for (int i = 0; i < h && i < newH; ++i) {
                // Source rows are counted from the bottom because of the bottom-up storage.
                const uint8_t* from = source.Data() + size_t(srcH - 1 - (top + i)) * srcRow + size_t(left) * size_t(bpp);
                uint8_t* to = target.Data() + size_t(newH - 1 - i) * dstRow;
                std::memcpy(to, from, bytes);
            }
        }
    }
    // An 8-bit copy takes this image's colour table, passed through a LogPalette.
    if (bpp == 1) {
        LogPalette palette;
        GetPalette(&palette);
        copy->CreatePalette(&palette);
    }
    // Ownership passes to the caller.
    return copy.release();
}

void CImage::GetPixel(int x, int y, uint8_t* out) const {
    if (out == nullptr) return;
    const int bpp = BytesPerPixel();
    // Pixels can only be read while the image is locked (m_bits set). An out-of-range point, or an
    // unlocked image, gives zeros.
    if (x >= 0 && x < Width() && y >= 0 && y < Height() && m_bits != nullptr) {
        const size_t offset = (size_t(Height() - y - 1) * size_t(Width()) + size_t(x)) * size_t(bpp);
        std::memcpy(out, m_bits + offset, size_t(bpp));
        return;
    }
    out[0] = 0;
    // For a 24-bit picture, out must hold 3 bytes.
    if (GetBitCount() == 24) out[1] = out[2] = 0;
}

void CImage::SetPixel(int x, int y, const uint8_t* value) {
    if (value == nullptr) return;
    // Out-of-range points, or an unlocked image, are silently ignored.
    if (x >= 0 && x < Width() && y >= 0 && y < Height() && m_bits != nullptr) {
        const int bpp = BytesPerPixel();
        const size_t offset = (size_t(Height() - y - 1) * size_t(Width()) + size_t(x)) * size_t(bpp);
        std::memcpy(m_bits + offset, value, size_t(bpp));
    }
}
