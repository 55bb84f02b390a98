/*
 * Implements the stack links, the busy-bit protocol for the pixel buffers, in-place quarter turns
 * of the display DIB, clearing, and drawing with coordinate conversion. Link edits are plain
 * pointer changes and rely on callers holding ImageLock(). Flag changes are single atomic
 * operations or CAS loops. A thread takes the busy bit before touching buffers, and ReleaseBusy
 * makes the turns the UI thread queued in m_pendingTurns while it could not wait. DrawFit records
 * the display scale and the picture centre, which ScreenToImage and DrawZoomed read later.
 */
#include "viewer/image/CImageObject.h"

#include "platform/handles/GlobalMemory.h"
#include "viewer/image/DibStretcher.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// True only when a Qt application exists and the caller runs on its thread; with no application
// object every thread counts as a worker, so Rotate waits instead of deferring.
bool OnUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

CImageObject::CImageObject(std::string filePath) : m_filePath(std::move(filePath)) {}

CImageObject::~CImageObject() { FreeBuffers(); }

// Walks prev links with no locking of its own, so the caller holds ImageLock() while other threads
// may relink.
CImageObject* CImageObject::GetHead() {
    CImageObject* image = this;
    while (image->m_prev != nullptr) image = image->m_prev;
    return image;
}

CImageObject* CImageObject::GetTail() {
    CImageObject* image = this;
    while (image->m_next != nullptr) image = image->m_next;
    return image;
}

// Other's earlier links are overwritten, not unlinked, so it must come in outside any stack or
// that stack keeps pointing at it.
CImageObject* CImageObject::InsertBefore(CImageObject* other) {
    if (other == nullptr) return nullptr;
    other->m_prev = m_prev;
    if (m_prev != nullptr) m_prev->m_next = other;
    other->m_next = this;
    m_prev = other;
    return other;
}

CImageObject* CImageObject::InsertAfter(CImageObject* other) {
    if (other == nullptr) return nullptr;
    other->m_next = m_next;
    if (m_next != nullptr) m_next->m_prev = other;
    other->m_prev = this;
    m_next = other;
    return other;
}

// The neighbours are joined before the delete; this object is gone on return, so callers go on
// only from the returned image (null when it stood alone).
CImageObject* CImageObject::Unlink() {
    CImageObject* result;
    if (m_prev != nullptr) {
        m_prev->m_next = m_next;
        if (m_next != nullptr) m_next->m_prev = m_prev;
        result = m_prev;
    } else {
        if (m_next != nullptr) m_next->m_prev = nullptr;
        result = m_next;
    }
    m_prev = m_next = nullptr;
    delete this;
    return result;
}

// Counts from the head, which is 0; the fall-through value (the stack length) is reached only if
// this image is not on the chain from its own head.
int CImageObject::GetIndex() {
    int index = 0;
    for (CImageObject* image = GetHead(); image != nullptr; image = image->m_next, ++index)
        if (image == this) return index;
    return index;
}

// After a swap, current stays the same object and meets its new successor, so the largest number
// seen walks to the tail in one pass; a swap here can move this image off the head, so callers
// find the head again with GetHead.
bool CImageObject::SortStack() {
    bool swapped = false;
    CImageObject* current = this;
    while (current->m_next != nullptr) {
        CImageObject* next = current->m_next;
        // Compared as unsigned: -1 reads as 0xFFFFFFFF and sorts after every non-negative number.
        if (uint32_t(current->m_instanceNumber) > uint32_t(next->m_instanceNumber)) {
            CImageObject* before = current->m_prev;
            CImageObject* after = next->m_next;
            if (before != nullptr) before->m_next = next;
            next->m_prev = before;
            next->m_next = current;
            current->m_prev = next;
            current->m_next = after;
            if (after != nullptr) after->m_prev = current;
            swapped = true;
        } else {
            current = next;
        }
    }
    return swapped;
}

// A failed exchange reloads flags, so the loop retries when other bits changed and gives up only
// once it sees the busy bit set.
bool CImageObject::TryAcquireBusy() {
    uint32_t flags = m_flags.load();
    while (!(flags & kImageBusy)) {
        if (m_flags.compare_exchange_weak(flags, flags | kImageBusy)) return true;
    }
    return false;
}

void CImageObject::ReleaseBusy() {
    // Turns asked for while the image was busy are made before anyone else gets it.
    int pending = m_pendingTurns.exchange(0);
    // The remainder keeps the sign, so 5 gives 1 and -5 gives -1; ±1 and ∓3 are one turn the short
    // way, ±2 two +1 turns. For example, three queued -1 requests give -3, which is one +1 turn.
    pending %= 4;
    if (pending == 3 || pending == -1) RotateDib(-1);
    else if (pending == 1 || pending == -3) RotateDib(1);
    else if (pending == 2 || pending == -2) {
        // The second turn runs only if the first succeeded, so the stored turn count matches the
        // buffer.
        if (RotateDib(1)) RotateDib(1);
    }
    // Cleared last, so the deferred turns are made while the buffers are still held.
    ClearFlags(kImageBusy);
}

void CImageObject::AssignFlags(uint32_t mask, uint32_t value) {
    uint32_t flags = m_flags.load();
    while (!m_flags.compare_exchange_weak(flags, (flags & ~mask) | (value & mask))) {
    }
}

// turns & 3 maps -1 to 3 and 4 to 0; the shift places the count in bits 8 and 9.
void CImageObject::SetQuarterTurns(int turns) { AssignFlags(kImageTurnsMask, uint32_t(turns & 3) << 8); }

void CImageObject::WaitForBusy() {
    while (!TryAcquireBusy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool CImageObject::Rotate(int delta) {
    // Only single steps are accepted; a half turn takes two calls.
    if (m_displayDib == 0 || (delta != 1 && delta != -1)) return false;
    if (!TryAcquireBusy()) {
        if (OnUserInterfaceThread()) {
            // Never spin on the UI thread: the holder may be waiting for it.
            m_pendingTurns.fetch_add(delta);
            SetFlags(kImageModified);
            return false;
        }
        WaitForBusy();
    }
    SetFlags(kImageModified);
    const bool turned = RotateDib(delta);
    ReleaseBusy();
    return turned;
}

// Builds the turned picture in a separate vector while the old DIB is locked, then grows the
// handle and copies it back; any failure before that copy leaves the DIB and the turn count
// unchanged. The caller holds the busy bit.
bool CImageObject::RotateDib(int delta) {
    if (m_displayDib == 0) return false;
    std::vector<uint8_t> turned;
    {
        platform::LockedMemory memory = platform::GlobalMemory::Lock(m_displayDib);
        platform::DibLayout layout;
        if (!memory.ok() || !platform::PackedDib::Validate(memory.Data(), memory.Size(), &layout).ok()) return false;
        // Whole bytes per pixel, from the picture's own bit count; bottom-up rows.
        if (layout.bitCount % 8 != 0 || layout.topDown) return false;
        const size_t bpp = layout.bitCount / 8;
        const int oldW = layout.width, oldH = layout.height;
        const int newW = oldH, newH = oldW;
        // Rows are padded to 4 bytes: a 3×2 picture at 24 bits turns into 2×3 with newStride
        // (6+3)/4*4 = 8.
        const size_t newStride = (bpp * size_t(newW) + 3) / 4 * 4;
        const size_t headerSize = layout.bitsOffset;
        try {
            turned.assign(headerSize + newStride * size_t(newH), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(turned.data(), memory.Data(), headerSize);
        auto* header = reinterpret_cast<platform::BitmapInfoHeader*>(turned.data());
        header->biWidth = newW;
        header->biHeight = newH;
        header->biSizeImage = uint32_t(newStride * size_t(newH));
        // Entry x is the byte offset of the new buffer row that receives old column x; the table
        // is sized to the larger side, but only newH entries are filled.
        m_offsetTable.resize(size_t(std::max(newW, newH)));
        for (int r = 0; r < newH; ++r)
            m_offsetTable[size_t(r)] = int32_t(delta == -1 ? newStride * size_t(newH - 1 - r) + headerSize
                                                           : newStride * size_t(r) + headerSize);
        // y counts old rows from the top, stored at bottom-up row oldH-1-y. For delta +1, old
        // pixel (x,y) lands in buffer row x, column y, which is displayed row newH-1-x, a
        // counter-clockwise turn; for -1 both row and column are mirrored.
        for (int y = 0; y < oldH; ++y) {
            const uint8_t* row = memory.Data() + layout.bitsOffset + size_t(oldH - 1 - y) * layout.stride;
            const size_t column = size_t(delta == 1 ? y : oldH - 1 - y) * bpp;
            for (int x = 0; x < oldW; ++x)
                std::memcpy(turned.data() + size_t(m_offsetTable[size_t(x)]) + column, row + size_t(x) * bpp, bpp);
        }
    }
    // The turned picture may need more bytes than the old one (row padding).
    if (!platform::GlobalMemory::ReAlloc(m_displayDib, turned.size(), false).ok()) return false;
    platform::LockedMemory memory = platform::GlobalMemory::Lock(m_displayDib);
    if (!memory.ok() || memory.Size() < turned.size()) return false;
    std::memcpy(memory.Data(), turned.data(), turned.size());
    // The +4 keeps the sum non-negative: 0 turns with delta -1 give 3.
    SetQuarterTurns((QuarterTurns() + delta + 4) % 4);
    return true;
}

// Each handle is zeroed after it is freed, so the destructor after Clear frees nothing twice.
void CImageObject::FreeBuffers() {
    m_offsetTable.clear();
    for (platform::Handle* h : {&m_thumbnailDib, &m_displayDib, &m_rawBuffer}) {
        if (*h != 0) platform::GlobalMemory::Free(*h);
        *h = 0;
    }
    m_fragmentOffsets.clear();
    m_fragmentCount = 0;
}

void CImageObject::ResetFields() {
    m_zoom = m_decodeScale = m_displayScale = 1.0;
    m_panX = m_panY = m_centreX = m_centreY = 0;
    m_reserved = 1;
    m_overlayString.clear();
    m_privateText.clear();
    m_pixelDataOffset = m_pixelDataLength = 0;
    m_rowSpacing = m_columnSpacing = m_measureScale = 0;
    m_sopInstanceUid.clear();
    m_sopClassUid.clear();
    m_transferSyntaxUid.clear();
    m_imageType.clear();
    m_photometric.clear();
    m_pictureProblem.clear();
    m_pictureProblemBrief.clear();
    m_samplesPerPixel = m_rows = m_columns = m_bitsAllocated = m_bitsStored = m_highBit = 0;
    m_pixelRepresentation = m_planarConfiguration = m_numberOfFrames = 0;
    m_presetCount = 0;
    for (int i = 0; i < 4; ++i) m_presetWidths[i] = m_presetCentres[i] = 0;
    m_rescaleIntercept = m_windowWidth = m_windowCentre = 0;
    m_appliedWidth = m_appliedCentre = -1;
    m_instanceNumber = m_seriesNumber = m_patientPosition = 0;
    m_decodedWidth = m_decodedHeight = m_currentFrame = 0;
    m_overlay.Clear();
    m_curve.Reset();
}

void CImageObject::Clear() {
    // The pixel buffers go away: wait until no other thread works on them.
    if (!TryAcquireBusy()) WaitForBusy();
    FreeBuffers();
    ResetFields();
    // Queued turns are dropped, not made, because no ReleaseBusy follows here.
    m_pendingTurns.store(0);
    m_flags.store(0);  // also releases the busy bit taken above
}

namespace {

// Where DrawFit places a width × height picture in rect: fitted (centred
// unscaled when it fits), zoomed and panned.
QRect FittedPlacement(const Rect& rect, int width, int height, double zoom, int panX, int panY) {
    Rect fitted = rect;
    FitRect(fitted, width, height, true);
    // A fitted 400-wide rect at left 100 with zoom 2 gives dw 800 and x = (400-800)/2 + panX + 100
    // = -100 + panX, so the picture grows about the fitted centre.
    const int dw = int((fitted.right - fitted.left) * zoom);
    const int dh = int((fitted.bottom - fitted.top) * zoom);
    const int x = (fitted.Width() - dw) / 2 + panX + fitted.left;
    const int y = (fitted.Height() - dh) / 2 + panY + fitted.top;
    return QRect(x, y, dw, dh);
}

}  // namespace

double CImageObject::BoundedZoom(double zoom) {
    // std::clamp returns NaN unchanged, so NaN is mapped first.
    if (std::isnan(zoom)) return 1.0;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Takes long long so a sum of int pans is bounded before it can overflow int.
int CImageObject::BoundedPan(long long pan) { return int(std::clamp<long long>(pan, -kMaxPan, kMaxPan)); }

int CImageObject::DrawFit(QPainter* painter, const Rect& rect) {
    if (!IsLoaded() || m_displayDib == 0) return 0;
    platform::LockedDib dib = platform::PackedDib::Lock(m_displayDib);
    if (!dib.ok()) return 0;
    const int height = dib.Layout().height;
    const QRect placed = FittedPlacement(rect, dib.Layout().width, height, m_zoom, m_panX, m_panY);
    const int dw = placed.width(), dh = placed.height();
    // A 512-row DIB drawn 256 high gives 0.5. This runs with a null painter too, which keeps
    // ScreenToImage current without drawing.
    m_displayScale = height != 0 ? double(dh) / height : 1.0;
    m_centreX = placed.x() + dw / 2;
    m_centreY = placed.y() + dh / 2;
    if (painter != nullptr) {
        const uint32_t flags = Flags();
        DibStretcher::Draw(*painter, dib, placed, flags & kImageFlipHorizontal, flags & kImageFlipVertical);
    }
    return 1;
}

QRect CImageObject::FitPlacement(const Rect& rect) const {
    if (!IsLoaded() || m_displayDib == 0) return QRect();
    platform::LockedDib dib = platform::PackedDib::Lock(m_displayDib);
    if (!dib.ok()) return QRect();
    const QRect placed = FittedPlacement(rect, dib.Layout().width, dib.Layout().height, m_zoom, m_panX, m_panY);
    // A zoom that shrinks the picture to zero width or height reports an empty rect.
    return placed.width() > 0 && placed.height() > 0 ? placed : QRect();
}

double CImageObject::DrawClipped(platform::Handle dibHandle, QPainter* painter, const Rect& rect, double zoom,
                                 int offsetX, int offsetY) {
    platform::LockedDib dib = platform::PackedDib::Lock(dibHandle);
    if (!dib.ok()) return 1.0;
    const int width = dib.Layout().width, height = dib.Layout().height;
    if (zoom == 0) zoom = m_zoom;
    Rect fitted = rect;
    FitRect(fitted, width, height, false);
    const int dw = int((fitted.right - fitted.left) * zoom);
    const int dh = int((fitted.bottom - fitted.top) * zoom);
    const int x = (fitted.Width() - dw) / 2 + offsetX + fitted.left;
    const int y = (fitted.Height() - dh) / 2 + offsetY + fitted.top;
    if (painter != nullptr) {
        // Another DIB, such as the thumbnail, is drawn unflipped because the flag word describes
        // only the display DIB.
        const bool own = dibHandle == m_displayDib;
        const uint32_t flags = own ? Flags() : 0;
        painter->save();
        painter->setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
        DibStretcher::Draw(*painter, dib, QRect(x, y, dw, dh), flags & kImageFlipHorizontal,
                           flags & kImageFlipVertical);
        painter->restore();
    }
    return height != 0 ? double(dh) / height : 1.0;
}

int CImageObject::DrawZoomed(QPainter* painter, const Rect& rect, QPoint point) {
    if (!IsLoaded() || m_displayDib == 0) return 0;
    platform::LockedDib dib = platform::PackedDib::Lock(m_displayDib);
    if (!dib.ok()) return 0;
    Rect fitted = rect;
    FitRect(fitted, dib.Layout().width, dib.Layout().height, true);
    if (fitted.Width() <= 0 || fitted.Height() <= 0) return 0;
    // Twice DrawFit's size for this rect; the picture is shifted by twice the point's distance
    // from the centre DrawFit recorded, in the opposite direction.
    const int dw = int(2 * fitted.Width() * m_zoom);
    const int dh = int(2 * fitted.Height() * m_zoom);
    const int x = fitted.left + (fitted.Width() - dw) / 2 + 2 * (m_centreX - point.x());
    const int y = fitted.top + (fitted.Height() - dh) / 2 + 2 * (m_centreY - point.y());
    if (painter != nullptr) {
        const uint32_t flags = Flags();
        painter->save();
        painter->setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
        DibStretcher::Draw(*painter, dib, QRect(x, y, dw, dh), flags & kImageFlipHorizontal,
                           flags & kImageFlipVertical);
        painter->restore();
    }
    return 1;
}

int CImageObject::ScreenToImage(QPoint& point) const {
    // Busy is refused because a turn in progress changes the DIB's sides; !(scale > 0) also
    // rejects NaN.
    if (!IsLoaded() || IsBusy() || m_displayDib == 0 || !(m_displayScale > 0)) return 0;
    platform::LockedDib dib = platform::PackedDib::Lock(m_displayDib);
    if (!dib.ok()) return 0;
    const int drawnW = int(dib.Layout().width * m_displayScale);
    const int drawnH = int(dib.Layout().height * m_displayScale);
    // Offsets inside the drawn picture; a flipped picture is read from the far side.
    int dx = point.x() - m_centreX + drawnW / 2;
    int dy = point.y() - m_centreY + drawnH / 2;
    const uint32_t flags = Flags();
    if (flags & kImageFlipHorizontal) dx = drawnW - 1 - dx;
    if (flags & kImageFlipVertical) dy = drawnH - 1 - dy;
    // With scale 0.5, drawn width 256 and centreX 300, point x 300 gives dx 128 and pixel 256, the
    // middle of a 512-wide DIB.
    point = QPoint(int(dx / m_displayScale), int(dy / m_displayScale));
    return 1;
}

void CImageObject::DrawScale(QPainter* painter, const Rect& rect, double displayScale) {
    if (painter == nullptr) return;
    const auto ruler = ComputeRuler(rect, m_columnSpacing, m_decodeScale, displayScale, OverlayLineHeight);
    if (!ruler) return;
    int penWidth = 1;
    // On a printer the pen grows with the scale: 3.0 gives int(4.5) = 4 pixels.
    if (painter->device() != nullptr && painter->device()->devType() == QInternal::Printer)
        penWidth = std::max(1, int(displayScale + 1.5));
    DrawRuler(*painter, *ruler, penWidth, OverlayLineHeight);
    const uint32_t flags = Flags();
    const std::string side = OrientationLabel(m_patientPosition, flags & kImageFlipHorizontal,
                                              flags & kImageFlipVertical, QuarterTurns());
    if (!side.empty()) {
        const QString label = QString::fromStdString(side);
        const int width = QFontMetrics(painter->font()).horizontalAdvance(label);
        // Ends where the ruler starts, one line height above it.
        TextOutOutlined(*painter, ruler->x0 - width, ruler->y0 - OverlayLineHeight, label);
    }
}
