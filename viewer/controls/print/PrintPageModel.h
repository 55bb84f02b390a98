#pragma once
// The logic of a print page without its windows: a grid of rows × columns cells
// in row-major order, each holding a chain of placed images, and the page
// operations on them (new layout, merge, split, place an image, delete, copy,
// reset, mark all, spread, compact), the page's own tool and display-mode bits,
// and the geometry of cells on screen, of the item grid inside a cell and of the
// page on paper. Items are never lost by merge or split: an item that finds no
// empty cell stays where it was. User-interface thread.

#include "viewer/controls/print/CPrintCell.h"

#include <memory>
#include <set>
#include <vector>

class PrintPageModel {
public:
    using Chain = std::vector<std::unique_ptr<CPrintCell>>;
    static constexpr int kMaxGrid = 16;
    static constexpr int kMaxItemsShown = 9;

    // SetPrintPage: false for the current size or rows/cols outside 1-16. Chains
    // go back to the new cells in order; chains without a cell are deleted.
    bool SetPrintPage(int rows, int cols);
    // Add: merges every marked item into the first cell holding one, then deals
    // items past 9 to empty cells and compacts. False when nothing moved.
    bool Add();
    // Sub: deals marked items of cells with 2 or more items one per empty cell;
    // items that find none stay in their cell.
    bool Sub();
    // SetImage: index bit 1 the first cell with a marked item, else bit 0 the
    // first empty cell; the target shows the image alone. Nothing when an item
    // that is no copy already shows it.
    bool SetImage(platform::Handle image, int index);
    // CallAPI 0-7; the tool and the overlay bit are the page's own.
    bool CallApi(int index, int wParam);
    // Update: cells showing the image (not as a copy) take its current frame.
    bool Update(platform::Handle image);

    void Spread(int target);
    void Compact();

    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    int CellCount() const { return int(m_cells.size()); }
    const Chain& Cell(int index) const { return m_cells[std::size_t(index)]; }
    Chain& MutableCell(int index) { return m_cells[std::size_t(index)]; }
    int Tool() const { return m_tool; }
    bool OverlayHidden() const { return m_overlayHidden; }
    int DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(int mode) { m_displayMode = mode & 3; }

    // Cells changed since the last call (to render), in index order.
    std::vector<int> TakeChanged();

    // The item grid (columns, rows) for n items: 1×1, 2×1, 2×2, 2×2, 3×2, 3×2, 3×3 ...
    static std::pair<int, int> ItemGrid(int items);
    // The item places inside a cell's area (client inset by 1), centred, row by row.
    static std::vector<Rect> ItemPlaces(const Rect& area, int items);
    // A cell window on a W × H page in display mode 0.
    static Rect CellWindow(int width, int height, int cols, int rows, int index);
    // Cell rectangles on paper: the page inset by 20 pixels, integer cell steps,
    // the grid centred, each cell one pixel short of its step on the right and bottom.
    static std::vector<Rect> PaperCells(int pageWidth, int pageHeight, int cols, int rows);

private:
    int FirstMarkedCell() const;
    int FirstEmptyCell(int after = -1) const;
    void Changed(int index) { m_changed.insert(index); }

    std::vector<Chain> m_cells;
    int m_rows = 0;
    int m_cols = 0;
    int m_tool = 0;
    bool m_overlayHidden = false;
    int m_displayMode = 0;
    std::set<int> m_changed;
};
