#pragma once
// The in-memory model of one DICOM file: attributes, decoded picture (a packed
// DIB in global memory), presentation state (window, zoom, pan, turns, flips,
// annotations), its place in a stack of images (a doubly linked chain) and the
// drawing of its picture into a rectangle. Shared by the user-interface thread
// and the workers: stack links under ImageLock(), pixel buffers under the busy
// bit of the flag word, the flag word and the instance number (the sort key)
// atomic; the two atomics take no lock, so they add nothing to the lock order
// of ImageLock.h. Drawing and conversions report failure as 0 and leave the
// object as it was.

#include "platform/handles/HandleTable.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CCurveData.h"
#include "viewer/image/COverlayConfig.h"
#include "viewer/image/DrawUtil.h"

#include <QPoint>
#include <QRect>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;

// Bits of the flag word `ImageFlags`.
enum ImageFlag : uint32_t {
    kImageLoadFailed = 0x40,
    kImagePlaced = 0x80,            // placed in a cell of the single-image mode
    kImageTurnsMask = 0x300,        // quarter turns 0..3, counter-clockwise
    kImageFlipVertical = 0x400,
    kImageFlipHorizontal = 0x800,
    kImageReportPosition = 0x1000,  // stack position to report once
    kImageModified = 0x2000,        // presentation state modified
    kImageRender = 0x4000,          // display DIB must be rendered again
    kImageLoaded = 0x8000,          // attributes read
    kImageMarked = 0x40000000,
    kImageBusy = 0x80000000,        // a thread works on the pixel buffers
};

class CImageObject {
public:
    explicit CImageObject(std::string filePath);
    virtual ~CImageObject();
    CImageObject(const CImageObject&) = delete;
    CImageObject& operator=(const CImageObject&) = delete;

    // Stack links; callers hold ImageLock() while other threads may walk them.
    virtual CImageObject* GetNext() const { return m_next; }
    virtual CImageObject* GetPrev() const { return m_prev; }
    virtual CImageObject* GetHead();
    virtual CImageObject* GetTail();
    // Link other right before / after this image; returns other (null: nothing).
    virtual CImageObject* InsertBefore(CImageObject* other);
    virtual CImageObject* InsertAfter(CImageObject* other);
    // Takes this image (made with new) out of its stack and deletes it; returns the image that now
    // stands where it stood towards the head (the new head when it was the head).
    virtual CImageObject* Unlink();
    virtual int GetReserved() const { return m_reserved; }
    virtual int GetIndex();
    // Adds delta (+1 counter-clockwise, −1 clockwise) quarter turns and turns the
    // display DIB. True when turned now. On the user-interface thread a busy image
    // is not waited for: the turn is kept and made when the busy holder releases
    // it (ReleaseBusy); other threads wait for the busy bit.
    virtual bool Rotate(int delta);
    // Frees every buffer and resets the image to its state after construction,
    // keeping file path, icon path, palette and its place in the stack. Waits for
    // the busy bit: call it where no busy holder waits for the calling thread.
    virtual void Clear();
    // One bubble pass from this image by instance number; true when it swapped.
    virtual bool SortStack();
    virtual int IsLoaded() const { return (Flags() & kImageLoaded) ? 1 : 0; }
    virtual int IsBusy() const { return (Flags() & kImageBusy) ? 1 : 0; }
    // Draws the display DIB fitted, zoomed, panned and flipped into rect; sets
    // display scale and centre. A null painter lays out without drawing.
    virtual int DrawFit(QPainter* painter, const Rect& rect);
    // The rectangle DrawFit covers with opaque picture pixels in rect (before
    // any clip), changing nothing; empty when it would draw nothing.
    QRect FitPlacement(const Rect& rect) const;
    // Draws any packed DIB with this image's zoom (0: own zoom), clipped to rect;
    // flips only for the own display DIB. Returns the scale used.
    virtual double DrawClipped(platform::Handle dib, QPainter* painter, const Rect& rect, double zoom,
                               int offsetX, int offsetY);
    // The length ruler and the orientation label at the right edge of rect.
    virtual void DrawScale(QPainter* painter, const Rect& rect, double displayScale);
    // Converts a window point to a display-DIB pixel (after turns, with the flips
    // undone). 0 and the point unchanged when not loaded, busy or without DIB.
    virtual int ScreenToImage(QPoint& point) const;
    // The 2× magnifier around a window point.
    virtual int DrawZoomed(QPainter* painter, const Rect& rect, QPoint point);

    // Flag word: every change is one atomic operation.
    uint32_t Flags() const { return m_flags.load(); }
    void SetFlags(uint32_t bits) { m_flags.fetch_or(bits); }
    void ClearFlags(uint32_t bits) { m_flags.fetch_and(~bits); }
    // Replaces the bits under mask by those of value, in one step.
    void AssignFlags(uint32_t mask, uint32_t value);
    // Takes the busy bit by compare-and-swap; false when another holder has it.
    bool TryAcquireBusy();
    // Makes deferred turns, then clears the busy bit.
    void ReleaseBusy();
    int QuarterTurns() const { return int((Flags() & kImageTurnsMask) >> 8); }
    void SetQuarterTurns(int turns);

    // Fields read and written by the loader, decoder, window/level thread,
    // cells and view control.
    std::unique_ptr<std::array<platform::RgbQuad, 256>> m_palette;
    COverlayConfig m_overlay;
    CCurveData m_curve;
    std::string m_filePath;
    std::string m_iconPath;
    std::string m_overlayString;
    std::string m_privateText;
    uint32_t m_pixelDataOffset = 0;
    uint32_t m_pixelDataLength = 0;
    std::vector<uint32_t> m_fragmentOffsets;
    uint32_t m_fragmentCount = 0;
    platform::Handle m_displayDib = 0;
    platform::Handle m_thumbnailDib = 0;
    // Zoom relative to the fitted picture, kept within [kMinZoom, kMaxZoom]
    // (BoundedZoom) by whoever sets it from a drag or a host's saved state, so
    // the drawn size stays a small integer.
    double m_zoom = 1.0;
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 32.0;
    // The zoom taken into that range; a value that is no number gives the fitted view (1.0).
    static double BoundedZoom(double zoom);
    // Pan offsets stay within ±kMaxPan pixels (BoundedPan), far beyond any screen.
    static constexpr int kMaxPan = 1 << 20;
    static int BoundedPan(long long pan);
    double m_decodeScale = 1.0;
    double m_displayScale = 1.0;
    double m_rowSpacing = 0;
    double m_columnSpacing = 0;
    double m_measureScale = 0;
    int m_panX = 0, m_panY = 0;
    int m_centreX = 0, m_centreY = 0;
    std::string m_sopInstanceUid;
    std::string m_sopClassUid;
    std::string m_transferSyntaxUid;
    std::string m_imageType;
    std::string m_photometric;
    // Why the picture cannot be shown, in the words the cell shows instead of it
    // (UTF-8); empty when it can. The loader and the decoder write it with the
    // busy bit held (before a failed load sets kImageLoadFailed), the cell reads
    // it under the busy bit.
    std::string m_pictureProblem;
    // The same in at most two short lines ("\n" between them), for a place as
    // small as a thumbnail; written and read as m_pictureProblem.
    std::string m_pictureProblemBrief;
    uint16_t m_samplesPerPixel = 0, m_rows = 0, m_columns = 0, m_bitsAllocated = 0, m_bitsStored = 0,
             m_highBit = 0, m_pixelRepresentation = 0, m_planarConfiguration = 0, m_numberOfFrames = 0;
    int m_presetCount = 0;
    int m_presetWidths[4] = {0, 0, 0, 0};
    int m_presetCentres[4] = {0, 0, 0, 0};
    int m_rescaleIntercept = 0;
    int m_windowWidth = 0, m_windowCentre = 0;
    int m_appliedWidth = -1, m_appliedCentre = -1;
    // The stack's sort key: the loader thread writes it (attributes read) while a
    // sort on the user-interface thread reads it under ImageLock(), which the
    // loader does not hold for its attributes. Atomic, so it needs no lock of its
    // own and adds no lock order; a sort before the number is read sees 0.
    std::atomic<int> m_instanceNumber{0};
    int m_seriesNumber = 0;
    int m_patientPosition = 0;
    int m_decodedWidth = 0, m_decodedHeight = 0;
    int m_currentFrame = 0;
    platform::Handle m_rawBuffer = 0;
    std::vector<int32_t> m_offsetTable;

private:
    bool RotateDib(int delta);
    void WaitForBusy();
    void FreeBuffers();
    void ResetFields();

    CImageObject* m_next = nullptr;
    CImageObject* m_prev = nullptr;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<int> m_pendingTurns{0};
    int m_reserved = 1;
};
