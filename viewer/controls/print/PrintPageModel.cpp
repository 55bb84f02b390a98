/*
 * Keeps a print page as a row-major vector of chains, one per cell, and applies the page
 * operations to them. Each cell index an operation touches goes into a set that the renderer
 * drains with TakeChanged. Add merges marked items into one cell, then Spread deals the surplus
 * past nine items to empty cells, and Compact packs the non-empty cells to the front in their
 * order. Sub, SetImage, Update and CallApi edit chains in place and mark the cells they touch. The
 * static geometry helpers need no page state and serve both the screen path and the paper path.
 */
#include "viewer/controls/print/PrintPageModel.h"

#include "viewer/image/CImageObject.h"

#include <algorithm>

bool PrintPageModel::SetPrintPage(int rows, int cols)
{
    if (rows < 1 || cols < 1 || rows > kMaxGrid || cols > kMaxGrid)
        return false;
    if (rows == m_rows && cols == m_cols)
        return false;
    // A chain keeps its index, not its row and column: going from 3×3 to 2×2 keeps old chains 0-3
    // in cells 0-3, and chains 4-8 are destroyed when old goes out of scope.
    std::vector<Chain> old = std::move(m_cells);
    m_cells.clear();
    m_cells.resize(std::size_t(rows * cols));
    for (std::size_t i = 0; i < m_cells.size() && i < old.size(); ++i)
        m_cells[i] = std::move(old[i]);
    m_rows = rows;
    m_cols = cols;
    // The set is emptied before every new cell is marked, so no index past the new cell count is
    // left to be rendered.
    m_changed.clear();
    for (int i = 0; i < CellCount(); ++i)
        Changed(i);
    return true;
}

int PrintPageModel::FirstMarkedCell() const
{
    for (int i = 0; i < CellCount(); ++i)
        for (const auto& item : m_cells[std::size_t(i)])
            if (item->Marked())
                return i;
    return -1;
}

int PrintPageModel::FirstEmptyCell(int after) const
{
    // The search starts after the given index, so the default -1 searches from cell 0 and a caller
    // can continue past a cell it has just filled.
    for (int i = after + 1; i < CellCount(); ++i)
        if (m_cells[std::size_t(i)].empty())
            return i;
    return -1;
}

bool PrintPageModel::Add()
{
    const int target = FirstMarkedCell();
    if (target < 0)
        return false;
    bool moved = false;
    Chain& into = m_cells[std::size_t(target)];
    // Marked items already in the target stay first, and the items of other cells are appended
    // after them, earlier cells before later ones.
    for (int i = 0; i < CellCount(); ++i) {
        if (i == target)
            continue;
        Chain& from = m_cells[std::size_t(i)];
        for (auto it = from.begin(); it != from.end();) {
            if ((*it)->Marked()) {
                into.push_back(std::move(*it));
                it = from.erase(it);
                moved = true;
                Changed(i);
            } else {
                ++it;
            }
        }
    }
    // The target counts as changed even when nothing moved; Compact may then shift its chain to a
    // lower index if cells before it are empty.
    Changed(target);
    Spread(target);
    Compact();
    return moved;
}

void PrintPageModel::Spread(int target)
{
    if (target < 0 || target >= CellCount())
        return;
    Chain& from = m_cells[std::size_t(target)];
    int empty = -1;
    // With 25 items the first pass moves items 9-17 to an empty cell and leaves 16; the second
    // pass takes min(9, 7) = 7 and leaves exactly 9. Keeping empty as the start of the next search
    // makes each pass use a later empty cell, which may lie before the target.
    while (from.size() > std::size_t(kMaxItemsShown)) {
        empty = FirstEmptyCell(empty);
        if (empty < 0)
            break;  // no room: the items stay where they are
        Chain& to = m_cells[std::size_t(empty)];
        const std::size_t take = std::min<std::size_t>(kMaxItemsShown, from.size() - kMaxItemsShown);
        auto first = from.begin() + kMaxItemsShown;
        for (auto it = first; it != first + std::ptrdiff_t(take); ++it)
            to.push_back(std::move(*it));
        from.erase(first, first + std::ptrdiff_t(take));
        Changed(empty);
        Changed(target);
    }
}

void PrintPageModel::Compact()
{
    // Each empty cell takes the next non-empty chain after it, so cells [A, -, -, B, C] become [A,
    // B, C, -, -]. The scan ends at the first empty cell that has nothing after it.
    for (int i = 0; i < CellCount(); ++i) {
        if (!m_cells[std::size_t(i)].empty())
            continue;
        int next = i + 1;
        while (next < CellCount() && m_cells[std::size_t(next)].empty())
            ++next;
        if (next >= CellCount())
            return;
        m_cells[std::size_t(i)] = std::move(m_cells[std::size_t(next)]);
        // A moved-from vector has no guaranteed contents, so clear makes the source cell surely
        // empty for later searches.
        m_cells[std::size_t(next)].clear();
        Changed(i);
        Changed(next);
    }
}

bool PrintPageModel::Sub()
{
    for (int i = 0; i < CellCount(); ++i) {
        Chain& from = m_cells[std::size_t(i)];
        // The size test is made once per cell, before its items are dealt, so a cell whose items
        // are all marked can be left empty. Each moved item lands in the lowest empty cell, which
        // then holds one item and is skipped if the scan reaches it.
        if (from.size() < 2)
            continue;
        for (auto it = from.begin(); it != from.end();) {
            if (!(*it)->Marked()) {
                ++it;
                continue;
            }
            const int empty = FirstEmptyCell();
            if (empty < 0)
                return true;  // no room left: the rest stays in its cell
            m_cells[std::size_t(empty)].push_back(std::move(*it));
            it = from.erase(it);
            Changed(i);
            Changed(empty);
        }
    }
    return true;
}

bool PrintPageModel::SetImage(platform::Handle image, int index)
{
    // Only an item that is no copy blocks the call, and the answer is true either way.
    for (const Chain& chain : m_cells)
        for (const auto& item : chain)
            if (item->image == image && !item->ownsCopy)
                return true;
    int target = -1;
    // With index 3 a cell holding a marked item wins and the first empty cell is the fallback;
    // with index 1 only an empty cell is used; with 0 nothing is placed.
    if (index & 2)
        target = FirstMarkedCell();
    if (target < 0 && (index & 1))
        target = FirstEmptyCell();
    if (target < 0)
        return true;
    Chain& chain = m_cells[std::size_t(target)];
    // Every item already in the target cell is destroyed, so the image shows alone.
    chain.clear();
    auto item = std::make_unique<CPrintCell>();
    item->AttachImage(image);
    chain.push_back(std::move(item));
    Changed(target);
    return true;
}

bool PrintPageModel::Update(platform::Handle image)
{
    if (image == 0 || image == platform::Handle(-1))
        return false;
    for (int i = 0; i < CellCount(); ++i)
        for (const auto& item : m_cells[std::size_t(i)])
            if (item->image == image && !item->ownsCopy) {
                if (auto object = item->Image())
                    item->frame = object->m_currentFrame;
                // The cell is marked even when Image() gives nothing and the frame stays as it
                // was.
                Changed(i);
            }
    return true;
}

bool PrintPageModel::CallApi(int index, int wParam)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
        // Indexes 0-2 only select the page's tool.
        m_tool = index;
        break;
    case 3:
        for (int i = 0; i < CellCount(); ++i) {
            Chain& chain = m_cells[std::size_t(i)];
            const std::size_t before = chain.size();
            // A nonzero wParam deletes every item and zero deletes only the marked ones; a cell is
            // reported only if it lost something.
            std::erase_if(chain, [wParam](const auto& item) { return wParam != 0 || item->Marked(); });
            if (chain.size() != before)
                Changed(i);
        }
        break;
    case 4:
        if (wParam != 0)
            break;
        for (int i = 0; i < CellCount(); ++i) {
            Chain& chain = m_cells[std::size_t(i)];
            // The count is taken first, so clones appended to the chain are not visited and cloned
            // again; a null Clone adds nothing.
            const std::size_t count = chain.size();
            for (std::size_t k = 0; k < count; ++k)
                if (chain[k]->Marked())
                    if (auto copy = chain[k]->Clone()) {
                        chain.push_back(std::move(copy));
                        Changed(i);
                    }
        }
        break;
    case 5:
        if (wParam != 0)
            break;
        // The overlay bit applies to the whole page, so every cell is redrawn.
        m_overlayHidden = !m_overlayHidden;
        for (int i = 0; i < CellCount(); ++i)
            Changed(i);
        break;
    case 6:
        for (int i = 0; i < CellCount(); ++i)
            for (const auto& item : m_cells[std::size_t(i)])
                if (item->Marked() && (item->zoom != 1.0 || item->panX != 0 || item->panY != 0)) {
                    item->zoom = 1.0;
                    item->panX = item->panY = 0;
                    Changed(i);
                }
        break;
    case 7:
        for (int i = 0; i < CellCount(); ++i) {
            for (const auto& item : m_cells[std::size_t(i)])
                item->SetMarked(wParam != 0);
            if (!m_cells[std::size_t(i)].empty())
                Changed(i);
        }
        break;
    default:
        break;
    }
    // Unknown indexes are ignored, and every call answers true.
    return true;
}

std::vector<int> PrintPageModel::TakeChanged()
{
    // The set yields each index once and in ascending order, however often the cell was touched.
    std::vector<int> changed(m_changed.begin(), m_changed.end());
    m_changed.clear();
    return changed;
}

std::pair<int, int> PrintPageModel::ItemGrid(int items)
{
    static const std::pair<int, int> grid[] = {{1, 1}, {1, 1}, {2, 1}, {2, 2}, {2, 2}, {3, 2},
                                               {3, 2}, {3, 3}, {3, 3}, {3, 3}};
    // Clamping makes 0 or a negative count read entry 0 (1×1) and anything over 9 read entry 9
    // (3×3); for 5 items the entry is {3, 2}, three columns by two rows.
    return grid[std::clamp(items, 0, kMaxItemsShown)];
}

std::vector<Rect> PrintPageModel::ItemPlaces(const Rect& area, int items)
{
    std::vector<Rect> places;
    const int shown = std::min(items, kMaxItemsShown);
    if (shown <= 0)
        return places;
    const auto [cols, rows] = ItemGrid(shown);
    const int w = area.Width() / cols;
    const int h = area.Height() / rows;
    // The remainder of the integer division is split on both sides; an area 100 wide with 3
    // columns gives w = 33 and x0 = left + (100 - 99) / 2 = left + 0.
    const int x0 = area.left + (area.Width() - w * cols) / 2;
    const int y0 = area.top + (area.Height() - h * rows) / 2;
    for (int k = 0; k < shown; ++k) {
        const int x = x0 + (k % cols) * w;
        const int y = y0 + (k / cols) * h;
        // Right and bottom are inclusive, one pixel short of the next place.
        places.push_back(Rect{x, y, x + w - 1, y + h - 1});
    }
    return places;
}

Rect PrintPageModel::CellWindow(int width, int height, int cols, int rows, int index)
{
    if (cols < 1 || rows < 1)
        return Rect{};
    const int cw = width / cols;
    const int ch = height / rows;
    // Each window side is (step - 1) rounded down to a multiple of 4: a page 800 wide with 3
    // columns gives a step of 266 and w = 264.
    const int w = std::max(0, (cw - 1) / 4 * 4);
    const int h = std::max(0, (ch - 1) / 4 * 4);
    // The free space is cut into cols + 1 equal gaps, and what that division leaves over centres
    // the grid. With 800 and w = 264, gx = (800 - 792) / 4 = 2 and the remainder is 0, so window 1
    // starts at 2 + 266 = 268.
    const int gx = (width - cols * w) / (cols + 1);
    const int gy = (height - rows * h) / (rows + 1);
    const int left = gx + (index % cols) * (gx + w) + (width - (cols + 1) * gx - cols * w) / 2;
    const int top = gy + (index / cols) * (gy + h) + (height - (rows + 1) * gy - rows * h) / 2;
    // Unlike the paper and item rectangles, right is left + w.
    return Rect{left, top, left + w, top + h};
}

std::vector<Rect> PrintPageModel::PaperCells(int pageWidth, int pageHeight, int cols, int rows)
{
    std::vector<Rect> cells;
    if (cols < 1 || rows < 1)
        return cells;
    const Rect area{20, 20, pageWidth - 20, pageHeight - 20};
    const int cw = area.Width() / cols;
    const int ch = area.Height() / rows;
    // Cells narrower or shorter than 2 pixels yield no cells, and DrawPageOnPaper then draws
    // nothing.
    if (cw < 2 || ch < 2)
        return cells;
    const int x0 = area.left + (area.Width() - cw * cols) / 2;
    const int y0 = area.top + (area.Height() - ch * rows) / 2;
    // Rows are outer and columns inner, so paper cell k matches the model's row-major cell k.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int x = x0 + c * cw;
            const int y = y0 + r * ch;
            cells.push_back(Rect{x, y, x + cw - 1, y + ch - 1});
        }
    return cells;
}
