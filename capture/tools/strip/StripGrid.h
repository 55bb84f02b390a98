#pragma once
// The cell grid of the captured-frame strip for a client size and a number of
// columns (rows 0) or rows (columns 0): square cells, the page size and where
// each cell lies. A cell side that is not positive gives no cells. Pure; any thread.

#include <QtCore/QRect>

#include <vector>

namespace grapnel {

struct StripGrid {
    int side = 0;
    std::vector<QRect> cells;  // page order
    int PageSize() const { return int(cells.size()); }
    // The index of the cell that holds point, -1 when none does.
    int CellAt(const QPoint& point) const;

    static StripGrid Compute(int width, int height, int rows, int columns);
};

}  // namespace grapnel
