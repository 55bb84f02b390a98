/*
 * Runs the tiled-stack screen of display mode 0: m_stack holds the first image of the shown stack,
 * and each pass over it first copies the images into a vector under UiImageLock. BuildGrid clamps
 * the grid, remakes cells only when its size changes, picks the page holding an anchor image,
 * reports the page count and grid, and fills the cells in stack order; SelectPage refills the same
 * cells from a later offset. Choice is the kImageMarked flag on images, so marks persist on images
 * off the current page, and a double click switches between the saved grid and one cell.
 */
#include "viewer/controls/screens/CGridScreen.h"

#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/UiImageLock.h"

#include <mutex>

CGridScreen::CGridScreen(QWidget* parent, IViewControl& owner) : CScreenBase(0, parent, owner)
{
    FitToControl();
    // Columns in the high 16 bits and rows in the low, the packing VC_LAYOUT reads back in
    // OnModeCommand.
    SendViewMessage(ViewMessage::Command, VC_LAYOUT, intptr_t((m_cols << 16) | m_rows));
}

CGridScreen::~CGridScreen() = default;

std::vector<CImageObject*> CGridScreen::StackImages() const
{
    std::vector<CImageObject*> images;
    // The lock is held only while the links are walked; callers then work on the copied list.
    const UiImageLock lock;
    for (CImageObject* image = m_stack; image; image = image->GetNext())
        images.push_back(image);
    return images;
}

void CGridScreen::BuildGrid(int rows, int cols, CImageObject* image, CImageObject* anchor)
{
    // Counts below 2 become 1 and counts above 9 become 9: 0 or -3 give 1, 12 gives 9.
    const int r = rows < 2 ? 1 : rows > 9 ? 9 : rows;
    const int c = cols < 2 ? 1 : cols > 9 ? 9 : cols;
    // Cells are deleted only when the grid size changes; otherwise the existing cells just take
    // new images.
    if (r != m_rows || c != m_cols) {
        DeleteCells();
        SetGrid(r, c);
    }
    // A null image leaves no stack and every cell emptied by the loop below.
    m_stack = nullptr;
    std::vector<CImageObject*> images;
    std::size_t next = 0;
    if (image) {
        {
            const UiImageLock lock;
            m_stack = image->GetHead();
        }
        images = StackImages();
        const int cells = m_rows * m_cols;
        const int n = int(images.size());
        // Ceiling division: 23 images on 3 × 3 cells give 3 pages.
        const int pages = (n + cells - 1) / cells;
        int page = 0;
        if (anchor) {
            const auto at = std::find(images.begin(), images.end(), anchor);
            // With 9 cells an anchor at index 20 gives page 2; an anchor not in the stack leaves
            // page 0.
            if (at != images.end())
                page = int(at - images.begin()) / cells;
        }
        // Last page index in the high 16 bits, current page in the low: 3 pages shown from page 2
        // gives 0x00020002.
        SendToControl(ViewMessage::Event, VE_PAGES, intptr_t(int32_t((uint32_t(pages - 1) << 16) | (uint32_t(page) & 0xFFFF))));
        next = std::size_t(page * cells);
    }
    for (int k = 0; k < m_rows * m_cols; ++k) {
        // Cells past the stack's end are emptied.
        CImageObject* shown = next < images.size() ? images[next++] : nullptr;
        auto& slot = m_cells[std::size_t(k)];
        // A slot without a cell gets a new one made with its image; an existing cell only changes
        // image.
        if (!slot)
            slot = MakeCell(k, shown);
        else
            slot->SetImage(shown);
    }
    PrepareOverlayGlyphs();
    SendToControl(ViewMessage::Event, VE_GRID, intptr_t((m_cols << 16) | m_rows));
}

std::vector<CImageObject*> CGridScreen::TargetImages() const
{
    std::vector<CImageObject*> targets;
    for (CImageObject* image : StackImages())
        if (image->Flags() & kImageMarked)
            targets.push_back(image);
    return targets;
}

CImageObject* CGridScreen::CurrentImage() const
{
    if (CImageObject* image = CScreenBase::CurrentImage())
        return image;
    // Falls back to the first marked image in stack order when the base has no current image.
    const std::vector<CImageObject*> targets = TargetImages();
    return targets.empty() ? nullptr : targets.front();
}

void CGridScreen::SelectPage(int page)
{
    if (!m_stack)
        return;
    // With 9 cells page 2 skips 18 images; a negative page leaves the cells as they are.
    const long skip = long(m_rows * m_cols) * page;
    if (skip < 0)
        return;
    const std::vector<CImageObject*> images = StackImages();
    if (skip >= long(images.size()))
        return;  // no image left after the skip: the page stays
    std::size_t next = std::size_t(skip);
    for (auto& cell : m_cells)
        if (cell)
            cell->SetImage(next < images.size() ? images[next++] : nullptr);
}

void CGridScreen::EnumPictures(int which)
{
    if (!m_stack)
        return;
    // Each image goes to the control as its own VE_PICTURE event carrying its pointer.
    auto send = [this](CImageObject* image) {
        SendToControl(ViewMessage::Event, VE_PICTURE, reinterpret_cast<intptr_t>(image));
    };
    switch (which) {
    // 0 sends the marked images, 1 the images the cells show, 2 the whole stack; other values send
    // nothing.
    case 0:
        for (CImageObject* image : TargetImages())
            send(image);
        break;
    case 1:
        for (const auto& cell : m_cells)
            if (cell && cell->Image())
                send(cell->Image());
        break;
    case 2:
        for (CImageObject* image : StackImages())
            send(image);
        break;
    default: break;
    }
}

void CGridScreen::SelectAll(bool choose)
{
    if (!m_stack)
        return;
    for (CImageObject* image : StackImages()) {
        if (choose)
            image->SetFlags(kImageMarked);
        else
            image->ClearFlags(kImageMarked);
    }
    // Frames are redrawn after every mark has changed, so each cell shows its image's new state.
    for (auto& cell : m_cells)
        if (cell)
            cell->DrawFrame();
    // The stack's first image is reported as the current one.
    SendToControl(ViewMessage::Event, VE_CURRENT_CHANGED, reinterpret_cast<intptr_t>(m_stack));
}

bool CGridScreen::OnModeCommand(int code, intptr_t param)
{
    switch (code) {
    case VC_LAYOUT:
        // A zero layout is accepted but ignored; rows come from the low 16 bits and columns from
        // the high.
        if (param)
            BuildGrid(int(param & 0xFFFF), int((param >> 16) & 0xFFFF), m_stack, nullptr);
        return true;
    case VC_SELECT_PAGE: SelectPage(int(param)); return true;
    case VC_ENUM_PICTURES: EnumPictures(int(param)); return true;
    case VC_SELECT_ALL: SelectAll(param != 0); return true;
    default: return false;
    }
}

bool CGridScreen::OnModeUpdate(int code, intptr_t param)
{
    auto* image = reinterpret_cast<CImageObject*>(param);
    switch (code) {
    case VU_SHOW_FROM: BuildGrid(m_rows, m_cols, image, nullptr); return true;
    case VU_PLACE_IMAGE: return true;  // not in this mode
    case VU_IMAGE_CHANGED:
        if (image) {
            for (auto& cell : m_cells) {
                // Only the first cell showing the image is told and reported as modified; the
                // stack position is reported even when no cell shows it.
                if (cell && cell->Image() == image) {
                    cell->OnViewUpdate(VU_IMAGE_CHANGED, param);
                    SendToControl(ViewMessage::Event, VE_MODIFIED, param);
                    break;
                }
            }
            ReportStackPosition(image);
        }
        return true;
    case VU_UNMARK_OTHERS:
        if (image) {
            for (auto& cell : m_cells)
                if (cell && cell->Image() && cell->Image() != image) {
                    cell->Image()->ClearFlags(kImageMarked);
                    cell->DrawFrame();
                }
            for (CImageObject* other : StackImages())
                if (other != image)
                    other->ClearFlags(kImageMarked);
        }
        return true;
    case VU_DETACH_ALL:
        if (m_stack) {
            m_stack = nullptr;
            for (auto& cell : m_cells)
                if (cell)
                    cell->SetImage(nullptr);
        }
        return true;
    default: return false;
    }
}

void CGridScreen::ReleaseImage(CImageObject* image)
{
    if (image && image == m_stack) {
        // The tiling walks the stack from its first image: without it there is
        // nothing to show until the control names a stack again.
        m_stack = nullptr;
        for (auto& cell : m_cells)
            if (cell)
                cell->SetImage(nullptr);
        return;
    }
    // Any other image goes to the base handling.
    CScreenBase::ReleaseImage(image);
}

void CGridScreen::OnPlainDoubleClick(CImageCell* cell)
{
    // When the saved grid equals the current one, both 1 × 1 for example, a double click does
    // nothing.
    if (m_savedRows == m_rows && m_savedCols == m_cols)
        return;
    if (!cell || !cell->Image())
        return;
    CImageObject* image = cell->Image();
    // From 3 × 3 a double click on index 20 saves 3 × 3 and shows that image alone; a double click
    // there restores 3 × 3 on page 2 and resets the saved size to 1 × 1.
    if (m_rows != 1 || m_cols != 1) {
        m_savedRows = m_rows;
        m_savedCols = m_cols;
        BuildGrid(1, 1, m_stack, image);
    } else {
        const int rows = m_savedRows, cols = m_savedCols;
        m_savedRows = m_savedCols = 1;
        BuildGrid(rows, cols, m_stack, image);
    }
}
