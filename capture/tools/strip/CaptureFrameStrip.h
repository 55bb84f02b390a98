#pragma once
// The strip of saved frames of the current series (static control 9000): shows the
// chain page by page as thumbnails fitted to their aspect in square cells, the
// selected frame outlined in blue, the others in white, each numbered "%02d" in
// red; selects by click, pages, adds and deletes frames (deleting removes the
// frame's file). The chain belongs to the series record; the strip only points at
// its head. UI thread only.

#include "capture/tools/records/CapturedFrame.h"
#include "capture/tools/strip/StripGrid.h"

#include <QtWidgets/QWidget>

namespace grapnel {

class CaptureFrameStrip : public QWidget {
public:
    explicit CaptureFrameStrip(QWidget* parent = nullptr);

    // Grid: columns (rows 0) or rows (columns 0). A new strip has two columns.
    void SetGrid(int rows, int columns);
    // Code 4: the chain of frame (its head), or none.
    void SetChain(CapturedFrame* frame);
    // A newly saved frame becomes the head.
    void Add(CapturedFrame* frame);
    // A frame its series has just put at the head of its chain: when the strip shows
    // the rest of that chain the frame joins it, the page and the selection kept;
    // else the chain is shown from the frame as SetChain does.
    void ShowNewHead(CapturedFrame* frame);
    // Deletes the nth frame from the head (file, frame); false when there is none.
    bool Delete(int n);
    // Moves a page back (-1) or on (+1): 0 when it moved, else the refused index.
    int Page(int direction);
    CapturedFrame* Nth(int n) const;
    // Selects the frame under a point in client coordinates; false when no frame is there.
    bool HitTest(const QPoint& point);

    CapturedFrame* Head() const { return m_head; }
    int Count() const { return m_count; }
    int FirstShown() const { return m_first; }
    int Selected() const { return m_selected; }
    StripGrid Grid() const { return StripGrid::Compute(width(), height(), m_rows, m_columns); }
    // The number text of a frame as the strip draws it.
    static QString Label(const CapturedFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CapturedFrame* m_head = nullptr;
    int m_count = 0;
    int m_rows = 0;
    int m_columns = 2;
    int m_first = 0;
    int m_selected = 0;
};

}  // namespace grapnel
