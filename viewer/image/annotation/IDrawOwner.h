#pragma once
// What an annotation layer needs of the window it belongs to (an image cell):
// its client rectangle, invalidation, the mouse capture and the hand-over of a
// new text shape for editing. User-interface thread only; nothing fails.

#include "viewer/image/DrawUtil.h"

#include <memory>

class CDrawText;
class QWidget;

class IDrawOwner {
public:
    virtual ~IDrawOwner() = default;
    virtual Rect ClientRect() const = 0;
    // Marks an area (or the whole client area) for presentation anew with the
    // picture and the layer; the background is not erased.
    virtual void InvalidateRect(const Rect& rect) = 0;
    virtual void InvalidateAll() = 0;
    // Takes the mouse capture for this window / gives it back when it holds it
    // (implementations record it with mouse_capture).
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    // Queues a new text for its property sheet (the cell's VU_EDIT_SHAPE); the
    // owner keeps it until the sheet is answered, or destroys it when it goes.
    virtual void PostEditShape(std::unique_ptr<CDrawText> text) = 0;
    // The window the shapes' property sheets open over (null: wherever the
    // program opens a window without owner).
    virtual QWidget* SheetOwner() { return nullptr; }
};

// The process-wide mouse capture: which window (if any) receives every mouse
// message until the capture is released.
namespace mouse_capture {
IDrawOwner* Holder();
void Set(IDrawOwner* holder);
// Clears the record only when holder has the capture.
void Release(IDrawOwner* holder);
// Releases the capture whoever holds it (the platform's ReleaseCapture).
void ReleaseAny();
}  // namespace mouse_capture
