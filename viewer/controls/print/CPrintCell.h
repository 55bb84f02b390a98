#pragma once
// One placed image of a print page cell: the image-object handle of a view
// control's image (resolved through the handle table at every use, so an image
// the view control closed draws as an empty place), its own zoom, pan and frame,
// the hot and marked bits, its place in the cell, and, for a copy, its own DIB
// snapshot (freed with the item). User-interface thread.

#include "platform/handles/HandleTable.h"
#include "viewer/image/DrawUtil.h"

#include <cstdint>
#include <memory>

class CImageObject;
class QPainter;

class CPrintCell {
public:
    static constexpr std::uint32_t kHot = 1u << 29;
    static constexpr std::uint32_t kMarked = 1u << 30;

    CPrintCell() = default;
    ~CPrintCell();
    CPrintCell(const CPrintCell&) = delete;
    CPrintCell& operator=(const CPrintCell&) = delete;

    // Frees an owned copy, then takes zoom, frame and pan from the image (with
    // no live image: zoom 1.0, frame 1).
    void AttachImage(platform::Handle image);
    // A copy with its own DIB snapshot; null for a copy, an item without a live
    // image or DIB, or when memory fails.
    std::unique_ptr<CPrintCell> Clone() const;
    // True when the hot bit changed.
    bool SetHot(bool on);
    bool Marked() const { return (state & kMarked) != 0; }
    bool Hot() const { return (state & kHot) != 0; }
    void SetMarked(bool on) { state = on ? (state | kMarked) : (state & ~kMarked); }

    // The live image object, or null when the view control closed it.
    std::shared_ptr<CImageObject> Image() const;
    // Draws the picture clipped into rect with the item's zoom and pan, then
    // (unless hidden) the image's overlay texts, ruler, histogram curve and window
    // texts, and "(frames/current)"; an image that is gone, not loaded or busy
    // leaves the place empty. A picture that cannot be shown is not drawn: the
    // place says why, on black (no frame count for a file that did not load).
    // Texts only when a font is given.
    void Draw(QPainter& painter, const Rect& rect, const CViewFont* font, bool overlayHidden) const;

    platform::Handle image = 0;
    bool ownsCopy = false;
    platform::Handle bitmap = 0;  // the own snapshot of a copy
    double zoom = 1.0;
    int frame = 0;
    int panX = 0;
    int panY = 0;
    std::uint32_t state = 0;
    Rect rect;
};
