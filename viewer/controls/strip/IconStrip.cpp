/*
 * Computes the strip's geometry and its paging and selection arithmetic. LayOutStrip fits equal
 * squares into a client area, and StripLayout maps square indices to rectangles and points back to
 * indices. IconStrip keeps the page start, the page size and the selection block, which Click and
 * SetPos change. SetPos pages by the imSum that the last successful LayOut stored.
 */
#include "viewer/controls/strip/IconStrip.h"

#include <algorithm>

Rect StripLayout::Square(int i) const
{
    // Columns fill top to bottom: with 2 rows, square 3 is column 1, row 1.
    const int column = i / rows;
    const int row = i % rows;
    const int left = x0 + column * pitch;
    const int top = row * (side + 2) + 2;
    return Rect{left, top, left + side, top + side};
}

int StripLayout::SquareAt(int x, int y) const
{
    // A linear scan over half-open rectangles, so a point in a gap between squares gives -1.
    for (int i = 0; i < sum; ++i) {
        const Rect r = Square(i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

std::optional<StripLayout> LayOutStrip(int w, int h, int rows)
{
    rows = std::max(rows, 1);
    StripLayout layout;
    layout.rows = rows;
    // Worked example: a 200 × 104 area with 2 rows gives cell 50, side 48, 4 columns, gap (200 -
    // 192) / 5 = 1, pitch 49 and x0 (200 - 196) / 2 + 1 = 3.
    const int cell = (h - 4) / rows;
    int side = cell - 2;
    if (cell == 2 || side < 1)
        return std::nullopt;
    int used = 0;
    int columns = 0;
    if (w >= side) {
        columns = w / side;
        used = columns * side;
    } else {
        side = w - 4;
        used = w - 4;
        columns = 1;
        if (side < 1)
            return std::nullopt;
    }
    layout.side = side;
    layout.columns = columns;
    layout.gap = (w - used) / (columns + 1);
    layout.pitch = layout.gap + side;
    layout.sum = columns * rows;
    layout.x0 = (w - layout.pitch * columns) / 2 + layout.gap;
    return layout;
}

int IconStrip::FirstShown(int n) const
{
    // The upper bound stays at 0 for an empty stack, so clamp never gets a reversed range.
    return std::clamp(imPos, 0, std::max(n - 1, 0));
}

bool IconStrip::Selected(int p) const
{
    return imSelect >= 0 && imSelect <= p && p < imSelect + seltotle;
}

std::optional<StripLayout> IconStrip::LayOut(int w, int h)
{
    std::optional<StripLayout> layout = LayOutStrip(w, h, m_rows);
    if (layout)
        imSum = layout->sum;
    return layout;
}

void IconStrip::SetPos(std::int32_t pos, int n)
{
    // The sum is taken in 64 bits so a large page count cannot overflow. A target at or past n
    // leaves imPos unchanged: imSum 8, imPos 16, pos 1 and n 20 give 24, and imPos stays 16.
    const std::int64_t q = std::int64_t(imSum) * pos + imPos;
    if (q < 0)
        imPos = 0;
    else if (q < n)
        imPos = std::int32_t(q);
}

std::optional<IconStrip::Selection> IconStrip::Click(int x, int y, int w, int h, int n)
{
    std::optional<StripLayout> layout = LayOut(w, h);
    if (!layout)
        return std::nullopt;
    const int i = layout->SquareAt(x, y);
    if (i < 0)
        return std::nullopt;
    const int p = FirstShown(n) + i;
    if (p >= n)
        return std::nullopt;  // an empty square holds no image
    // Rounds down to the start of the block: seltotle 4 and position 6 give 4. A negative imSelect
    // means selection is off and stays as it is.
    const int sel = seltotle > 0 ? (p / seltotle) * seltotle : p;
    if (sel != imSelect && imSelect >= 0)
        imSelect = sel;
    return Selection{imPos, imSelect, imSum};
}
