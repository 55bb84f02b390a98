#pragma once
// The rules of the thumbnail strip: its properties, the layout of equal squares in
// a client rectangle (columns filled top to bottom), paging (SetPos) and what a
// click selects. Knows stacks only by their length; the control finds the images.
// A plain class, not thread-safe.

#include "viewer/image/DrawUtil.h"

#include <cstdint>
#include <optional>

struct StripLayout {
    int side = 0;     // square side s
    int columns = 0;
    int gap = 0;      // g
    int pitch = 0;    // g + s
    int x0 = 0;       // left of the first column
    int rows = 1;
    int sum = 0;      // squares per page

    // Square i (0 ≤ i < sum) as drawn.
    Rect Square(int i) const;
    // The square that holds the point, or -1.
    int SquareAt(int x, int y) const;
};

// The layout of a w × h client area with `rows` rows; none when nothing fits.
std::optional<StripLayout> LayOutStrip(int w, int h, int rows);

class IconStrip {
public:
    // What a click did: the event to raise (always, when it hit a stack position).
    struct Selection {
        std::int32_t pos, sel, sum;
    };

    std::int32_t iconSum = 0;
    std::int32_t imPos = 0;
    std::int32_t imSum = 0;
    std::int32_t imSelect = 0;
    std::int32_t seltotle = 1;

    std::int32_t Rows() const { return m_rows; }
    void SetRows(std::int32_t rows) { m_rows = rows < 1 ? 1 : rows; }

    // The first stack position drawn on a stack of n images: imPos clamped into it.
    int FirstShown(int n) const;
    // True when position p is in the selection (framed blue).
    bool Selected(int p) const;
    // Lays out a w × h area and keeps its squares per page in imSum.
    std::optional<StripLayout> LayOut(int w, int h);
    // Pages by pos pages on a stack of n images.
    void SetPos(std::int32_t pos, int n);
    // A left click at (x, y) on a w × h area over a stack of n images: the event to
    // raise, none when the point holds no stack position.
    std::optional<Selection> Click(int x, int y, int w, int h, int n);

private:
    std::int32_t m_rows = 1;
};
