#pragma once
// The cell of display modes 2 and 3: a CImageCellEx whose selection the screen can
// also set or clear outright, whatever the cell shows (an image a worker is loading
// or drawing, or none), redrawing its frame when it changes and reporting nothing.
// User-interface thread only.

#include "viewer/image/cells/CImageCell.h"

class CChoiceCell : public CImageCellEx {
public:
    using CImageCellEx::CImageCellEx;

    bool Selected() const { return (CellFlags() & kCellMarked) != 0; }
    void Select(bool on);
};
