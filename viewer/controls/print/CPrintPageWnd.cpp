/*
 * A child widget that shows one cell of the page. It places the cell's chain of items, draws them
 * into an offscreen picture and copies that picture in paintEvent. Render is the full redraw,
 * RenderQuick redraws only the pictures during a drag, and DrawFrames repaints only the item
 * borders. The mouse acts according to the page's tool: tool 0 marks items by click or rubber
 * band, tool 1 zooms and tool 2 pans the current item, and on release the result is copied to the
 * other marked items through the page control. The chain belongs to the page model; the window
 * keeps only a pointer to its current item, checked by Current before use.
 */
#include "viewer/controls/print/CPrintPageWnd.h"

#include "viewer/controls/print/CPrintPageViewCtrl.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

CPrintPageWnd::CPrintPageWnd(CPrintPageViewCtrl& page, int index) : QWidget(&page), m_page(page), m_index(index)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // This starting height is replaced by SetFontSize on the first render.
    m_font.SetFont(QStringLiteral("宋体"), 24);
    // The window stays hidden until the page control positions it.
    hide();
}

PrintPageModel::Chain& CPrintPageWnd::Chain()
{
    return m_page.Page().MutableCell(m_index);
}

void CPrintPageWnd::Position()
{
    // Dropping the picture makes EnsurePicture allocate a new one at the new size.
    m_picture.reset();
    const PrintPageModel& page = m_page.Page();
    if (page.DisplayMode() == 0) {
        // In grid mode the geometry is the model's rectangle for this index; in single mode the
        // window fills the whole page.
        const Rect r = PrintPageModel::CellWindow(m_page.width(), m_page.height(), page.Cols(), page.Rows(), m_index);
        setGeometry(r.left, r.top, r.Width(), r.Height());
    } else {
        setGeometry(0, 0, m_page.width(), m_page.height());
    }
    show();
    Render();
}

void CPrintPageWnd::SetFontSize(int n)
{
    const int pageWidth = m_page.width();
    if (pageWidth <= 0)
        return;
    // The font scales with the place size relative to the page width: a place 300 wide on a page
    // 900 wide gives 8, and never less than 2.
    const int height = std::max(2, MulDiv(n, 24, pageWidth));
    // The line step is a third above the font height, so 8 gives 10.
    OverlayLineHeight = height * 4 / 3;  // the module's line step, as the view's cells set it
    if (m_font.Height() != height)
        m_font.SetFont(m_font.Face(), height);
}

void CPrintPageWnd::EnsurePicture(bool fill)
{
    // A missing or resized picture is rebuilt (at least 1x1) and always cleared, even when the
    // caller asked not to fill it.
    if (!m_picture || m_picture->size() != size()) {
        m_picture.emplace(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        fill = true;
    }
    if (fill)
        m_picture->fill(Qt::black);
}

void CPrintPageWnd::Render()
{
    // A hidden window is skipped; Position renders it when it is shown.
    if (!isVisible())
        return;
    EnsurePicture(true);
    PrintPageModel::Chain& chain = Chain();
    // A 1-pixel margin keeps the item frames inside the window.
    const Rect area{1, 1, width() - 1, height() - 1};
    const std::vector<Rect> places = PrintPageModel::ItemPlaces(area, int(chain.size()));
    QPainter painter(&*m_picture);
    // The font is sized from the first place only.
    if (!places.empty())
        SetFontSize(std::min(places[0].Width(), places[0].Height()));
    for (std::size_t k = 0; k < places.size(); ++k) {
        // Each item's rect is stored here, and hit testing, quick renders and frames all rely on
        // it, so those use the places from the last full render.
        chain[k]->rect = places[k];
        chain[k]->Draw(painter, places[k], &m_font, m_page.Page().OverlayHidden());
    }
    DrawItemFrames(painter);
    painter.end();
    update();
}

void CPrintPageWnd::RenderQuick()
{
    if (!isVisible())
        return;
    EnsurePicture(true);
    QPainter painter(&*m_picture);
    PrintPageModel::Chain& chain = Chain();
    // The quick render uses the rects stored by the last full render. An item whose image is
    // missing, not loaded or busy stays black until the next Render.
    const std::size_t shown = std::min<std::size_t>(chain.size(), PrintPageModel::kMaxItemsShown);
    for (std::size_t k = 0; k < shown; ++k) {
        const CPrintCell& item = *chain[k];
        auto image = item.Image();
        if (!image || !image->IsLoaded() || !image->TryAcquireBusy())
            continue;
        const platform::Handle dib = item.ownsCopy ? item.bitmap : image->m_displayDib;
        const double scale = image->DrawClipped(dib, &painter, item.rect, item.zoom, item.panX, item.panY);
        painter.setFont(m_font.Font());
        painter.setPen(Qt::white);
        if (m_page.Page().Tool() == 1) {
            // Example: a draw scale of 0.5 with a decode scale of 2 shows 100%.
            const int percent = int(scale * image->m_decodeScale * 100);
            const Rect line{item.rect.left, item.rect.bottom - m_font.Height() - 2, item.rect.right - 10, item.rect.bottom};
            DrawTextOutlined(painter, QString::asprintf("Zoom:%d%c", percent, '%'), line, kTextRight | kTextSingleLine);
        }
        TextOutOutlined(painter, item.rect.left + 10, 10, QStringLiteral("按CTRL加速..."));
        image->ReleaseBusy();
    }
    DrawItemFrames(painter);
    painter.end();
    update();
}

void CPrintPageWnd::DrawItemFrames(QPainter& painter)
{
    for (const auto& item : Chain()) {
        // Hot (red) wins over marked (yellow); any other item gets a white frame.
        const QColor colour = item->Hot() ? QColor(255, 0, 0) : item->Marked() ? QColor(255, 255, 0) : QColor(255, 255, 255);
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(item->rect.left, item->rect.top), QPoint(item->rect.right, item->rect.bottom)));
    }
}

void CPrintPageWnd::DrawFrames()
{
    if (!isVisible())
        return;
    // No fill here: the frames are drawn over the picture already there.
    EnsurePicture(false);
    QPainter painter(&*m_picture);
    DrawItemFrames(painter);
    painter.end();
    update();
}

void CPrintPageWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Before the first render there is no picture, so the window shows black.
    if (m_picture)
        painter.drawImage(0, 0, *m_picture);
    else
        painter.fillRect(rect(), Qt::black);
}

CPrintCell* CPrintPageWnd::Current()
{
    // Items move between cells and are deleted by page operations: the kept
    // pointer is used only while this cell still holds it.
    for (const auto& item : Chain())
        if (item.get() == m_current)
            return m_current;
    // The stale pointer is cleared, so later calls fall back to hit testing.
    m_current = nullptr;
    return nullptr;
}

CPrintCell* CPrintPageWnd::ItemAt(const QPoint& point)
{
    PrintPageModel::Chain& chain = Chain();
    const std::size_t shown = std::min<std::size_t>(chain.size(), PrintPageModel::kMaxItemsShown);
    for (std::size_t k = 0; k < shown; ++k) {
        const Rect& r = chain[k]->rect;
        // All four edges are inclusive, matching the frame drawn on the rect's own corners.
        if (point.x() >= r.left && point.x() <= r.right && point.y() >= r.top && point.y() <= r.bottom)
            return chain[k].get();
    }
    return nullptr;
}

void CPrintPageWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // A right click with Ctrl in single mode steps forward, and with Shift steps back;
        // otherwise it toggles the display mode with this cell as the view.
        if (m_page.Page().DisplayMode() != 0 && (event->modifiers() & Qt::ControlModifier))
            m_page.StepCell(+1);
        else if (m_page.Page().DisplayMode() != 0 && (event->modifiers() & Qt::ShiftModifier))
            m_page.StepCell(-1);
        else
            m_page.ToggleSingle(m_index);
        return;
    }
    // A second press during a drag is ignored.
    if (event->button() != Qt::LeftButton || m_dragging)
        return;
    const int tool = m_page.Page().Tool();
    if (tool == 0) {
        CPrintCell* item = ItemAt(point);
        if (!item)
            return;
        // Under tool 0 a click toggles the item's mark. Without Ctrl every other mark is cleared,
        // and with Ctrl marks accumulate.
        m_current = item;
        item->SetMarked(!item->Marked());
        if (!(event->modifiers() & Qt::ControlModifier))
            m_page.UnmarkOthers(item);
        m_page.FramesChanged();
    } else {
        // The other tools keep the current item (often the one last hovered) while this cell still
        // holds it, and fall back to the item under the press.
        if (!Current())
            m_current = ItemAt(point);
        if (!m_current)
            return;
        // An unmarked current item becomes the only marked one, so the copy on release reaches no
        // stale selection.
        if (!m_current->Marked()) {
            m_current->SetMarked(true);
            m_page.UnmarkOthers(m_current);
            m_page.FramesChanged();
        }
        RenderQuick();
    }
    m_dragging = true;
    // The press point is the origin for the deltas of the next move.
    m_press = point;
}

void CPrintPageWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Hovering makes the item under the cursor hot; the page clears the other hot bits only when
    // this bit actually changed.
    if (!m_dragging) {
        CPrintCell* item = ItemAt(point);
        if (item) {
            m_current = item;
            if (item->SetHot(true))
                m_page.HotItem(item);
        }
        return;
    }
    const int tool = m_page.Page().Tool();
    if (tool == 0) {
        m_page.RubberBand(QRect(mapTo(&m_page, m_press), mapTo(&m_page, point)).normalized());
        return;
    }
    // Only a current item that this cell still holds is zoomed or panned.
    if (!Current())
        return;
    auto image = m_current->Image();
    // When the image is busy or the point did not move, m_press is kept, so the movement counts in
    // full on the next event.
    if (!image || image->IsBusy() || point == m_press)
        return;
    // Holding Ctrl doubles each step of pan or zoom.
    const int k = (event->modifiers() & Qt::ControlModifier) ? 2 : 1;
    const int dx = point.x() - m_press.x(), dy = point.y() - m_press.y();
    if (tool == 2) {
        m_current->panX += dx * k;
        m_current->panY += dy * k;
        RenderQuick();
    } else if (tool == 1) {
        // The zoom reference width is that of the image's live display DIB, even for a clone that
        // draws its own snapshot.
        const int wd = image->m_displayDib ? platform::PackedDib::Lock(image->m_displayDib).Layout().width : 0;
        if (wd > 0) {
            // The axis that moved more drives the zoom, with ties going to x. The displayed width
            // grows by d pixels: width 500, zoom 1.0 and d=50 give 1.1, and the zoom never drops
            // below 0.1.
            const int d = std::abs(dy) <= std::abs(dx) ? dx * k : dy * k;
            const double zoom = std::max(0.1, (wd * m_current->zoom + d) / wd);
            if (zoom != m_current->zoom) {
                m_current->zoom = zoom;
                RenderQuick();
            }
        }
    }
    // Advancing the press point makes each move apply only its own small change.
    m_press = point;
}

void CPrintPageWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    const int tool = m_page.Page().Tool();
    if (tool == 1 || tool == 2) {
        // A full render replaces the quick drawing before the zoom or pan is copied to the other
        // marked items.
        Render();
        if (Current()) {
            if (tool == 1)
                m_page.CopyZoom(*m_current);
            else
                m_page.CopyPan(*m_current);
        }
    }
}
