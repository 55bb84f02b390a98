#include "capture/tools/strip/StripGrid.h"

namespace grapnel {

int StripGrid::CellAt(const QPoint& point) const
{
    for (int i = 0; i < int(cells.size()); ++i)
        if (cells[std::size_t(i)].contains(point))
            return i;
    return -1;
}

StripGrid StripGrid::Compute(int width, int height, int rows, int columns)
{
    StripGrid grid;
    // Columns across a strip that runs down, or rows along a strip that runs across:
    // the same rule with the axes swapped.
    const bool byColumns = columns > 0;
    const int across = byColumns ? columns : rows;
    if (across <= 0)
        return grid;
    const int span = byColumns ? width : height;   // the side the count divides
    const int length = byColumns ? height : width; // the side the page runs along
    int d = (span - 4) / across - 2;
    if (d <= 0)
        return grid;
    int used = 0;
    if (length < d) {
        d = length - 4;
        used = d;
    } else {
        used = d * (length / d);
    }
    if (d <= 0)
        return grid;
    const int lines = used / d;
    const int gap = (length - used) / (lines + 1);
    const int start = gap + (length - lines * (d + gap)) / 2;
    grid.side = d;
    for (int i = 0; i < across * lines; ++i) {
        const int a = (i % across) * (d + 2) + 2;
        const int b = start + (i / across) * (d + gap);
        grid.cells.push_back(byColumns ? QRect(a, b, d, d) : QRect(b, a, d, d));
    }
    return grid;
}

}  // namespace grapnel
