/*
 * The page control widget owns the page model and one child CPrintPageWnd per cell, and it exposes
 * the page operations through an automation dispatch table and a Layout event. Content operations
 * change the model and then call RenderChanged, which redraws only the windows whose indices the
 * model reports through TakeChanged. Structural changes, such as grid size, display mode or
 * current cell, go through Relayout: it matches the window count to the cell count, then positions
 * either every window or only the one at m_viewNo. Cell windows call back into the mark, hot, zoom
 * and pan helpers so that these effects span all cells. Configuration calls act on the shared
 * module print configuration.
 */
#include "viewer/controls/print/CPrintPageViewCtrl.h"

#include "viewer/controls/print/CPrintSettingsDlg.h"
#include "viewer/controls/print/FilmPrintClient.h"
#include "viewer/controls/print/PrintConfigFile.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/GbkCodec.h"

#include <QPainter>
#include <QTimer>

CPrintPageViewCtrl::CPrintPageViewCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrintPageView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The default runner shows the settings dialog modally and reports true only on Accept;
    // SetDialogRunner replaces it.
    m_runDialog = [](PrintConfig& config, QWidget* owner) {
        CPrintSettingsDlg dialog(config, owner);
        return dialog.exec() == QDialog::Accepted;
    };
}

CPrintPageViewCtrl::~CPrintPageViewCtrl() = default;

const platform::EventSet& CPrintPageViewCtrl::EventDecls()
{
    // The Layout event carries one string argument, the name of a layout record.
    static const platform::EventSet events{{EVENT_Layout, "Layout", {platform::VarType::BStr}}};
    return events;
}

const platform::DispatchTable& CPrintPageViewCtrl::Dispatch()
{
    using C = CPrintPageViewCtrl;
    // The dispatch IDs are fixed here: 1 is the viewno property and 2 to 12 are methods. The
    // static table is built once and shared by every instance.
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Property(1, "viewno", &C::GetViewNo, &C::SetViewNo)
                                                     .Method(2, "SetPrintPage", &C::SetPrintPage)
                                                     .Method(3, "Update", &C::Update)
                                                     .Method(4, "Add", &C::Add)
                                                     .Method(5, "Sub", &C::Sub)
                                                     .Method(6, "CallApi", &C::CallAPI)
                                                     .Method(7, "PrintDoc", &C::PrintDoc)
                                                     .Method(8, "ViewMode", &C::ViewMode)
                                                     .Method(9, "LoadConfig", &C::LoadConfig)
                                                     .Method(10, "SaveConfig", &C::SaveConfig)
                                                     .Method(11, "ChangeLayout", &C::ChangeLayout)
                                                     .Method(12, "SetImage", &C::SetImage)
                                                     .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

CPrintPageWnd* CPrintPageViewCtrl::CellWindow(int index) const
{
    // An out-of-range index gives null, so callers skip cells that have no window yet.
    return index >= 0 && index < int(m_windows.size()) ? m_windows[std::size_t(index)] : nullptr;
}

void CPrintPageViewCtrl::SyncWindows()
{
    // Windows are trimmed from the back and appended at the end, so every window's index always
    // equals its position in m_windows.
    while (int(m_windows.size()) > m_page.CellCount()) {
        delete m_windows.back();
        m_windows.pop_back();
    }
    while (int(m_windows.size()) < m_page.CellCount())
        m_windows.push_back(new CPrintPageWnd(*this, int(m_windows.size())));
}

void CPrintPageViewCtrl::Relayout()
{
    SyncWindows();
    // Position renders each shown window, so any pending change indices are discarded here to
    // avoid rendering a second time.
    m_page.TakeChanged();
    for (CPrintPageWnd* window : m_windows) {
        // Mode 0 shows the whole grid; any other mode shows only the cell at m_viewNo and hides
        // the rest.
        if (m_page.DisplayMode() == 0 || window->Index() == m_viewNo) {
            window->Position();
        } else {
            window->hide();
        }
    }
}

void CPrintPageViewCtrl::RenderChanged()
{
    for (int index : m_page.TakeChanged())
        if (CPrintPageWnd* window = CellWindow(index))
            window->Render();
}

void CPrintPageViewCtrl::SetViewNo(std::int32_t viewNo)
{
    m_viewNo = viewNo;
    // In grid mode the number is only stored. In single mode an out-of-range number falls back to
    // 0, and the relayout is deferred to the event loop by a zero-delay timer.
    if (m_page.DisplayMode() != 0) {
        if (m_viewNo < 0 || m_viewNo >= m_page.CellCount())
            m_viewNo = 0;
        QTimer::singleShot(0, this, [this] { Relayout(); });
    }
    SetModifiedFlag();
}

bool CPrintPageViewCtrl::SetPrintPage(std::int32_t row, std::int32_t col, std::int32_t)
{
    // When the model rejects the grid, nothing changes and the call returns false.
    if (!m_page.SetPrintPage(row, col))
        return false;
    // The current view number is reset to 0 if the new grid has fewer cells than it needs.
    if (m_viewNo >= m_page.CellCount())
        m_viewNo = 0;
    // Windows of the old grid go: the new ones know their new row and column.
    for (CPrintPageWnd* window : m_windows)
        delete window;
    m_windows.clear();
    // Relayout then creates fresh windows through SyncWindows, because the list is now empty.
    Relayout();
    return true;
}

bool CPrintPageViewCtrl::Update(std::int32_t hd)
{
    const bool result = m_page.Update(platform::Handle(hd));
    RenderChanged();
    return result;
}

bool CPrintPageViewCtrl::Add()
{
    const bool result = m_page.Add();
    RenderChanged();
    return result;
}

bool CPrintPageViewCtrl::Sub()
{
    const bool result = m_page.Sub();
    RenderChanged();
    return result;
}

bool CPrintPageViewCtrl::CallAPI(std::int32_t index, std::int32_t wParam, std::int32_t)
{
    m_page.CallApi(index, wParam);
    RenderChanged();
    return true;
}

bool CPrintPageViewCtrl::PrintDoc()
{
    // The film flag in the shared configuration picks the printer; a film job returns true only
    // when every request succeeded, while paper printing always returns true.
    if (ModulePrintConfig().header.flags & kPrintOnFilm)
        return film_print::PrintPageOnFilm(m_page, ModulePrintConfig().header, width()).allSucceeded;
    PrintPageOnPaper(m_page, m_target);
    return true;
}

bool CPrintPageViewCtrl::ViewMode(std::int32_t modeFlags)
{
    // Only the low two bits count: modeFlags 5 means mode 1. Asking for the current mode does
    // nothing and returns false.
    if (m_page.DisplayMode() == (modeFlags & 3))
        return false;
    m_viewNo = 0;
    m_page.SetDisplayMode(modeFlags & 3);
    QTimer::singleShot(0, this, [this] { Relayout(); });
    return true;
}

bool CPrintPageViewCtrl::LoadConfig(const QString& path)
{
    // Each layout record that is loaded fires a Layout event, with its name converted from GBK.
    ModulePrintConfig().Load(path.toStdString(), [this](const PrintLayoutRecord& record) {
        FireEvent(EVENT_Layout, platform::GbkToQStringReplacing(LayoutName(record)));
    });
    return true;
}

bool CPrintPageViewCtrl::SaveConfig(const QString& path)
{
    PrintConfig& config = ModulePrintConfig();
    // A cancelled dialog reloads the configuration from the path, discarding any edits the dialog
    // made to the shared configuration, and returns false.
    if (!m_runDialog(config, this)) {
        LoadConfig(path);
        return false;
    }
    return config.Save(path.toStdString(), [this](const PrintLayoutRecord& record) {
        FireEvent(EVENT_Layout, platform::GbkToQStringReplacing(LayoutName(record)));
    });
}

bool CPrintPageViewCtrl::ChangeLayout(const QString& title)
{
    // A failed conversion gives an empty string, so a non-empty title that cannot be encoded finds
    // no record; an empty title is still looked up.
    const std::string gbk = platform::QStringToGbk(title).value_or(std::string());
    const PrintLayoutRecord* record = gbk.empty() && !title.isEmpty() ? nullptr : ModulePrintConfig().FindLayout(gbk);
    if (!record)
        return false;
    // The record holds zero-based indices and SetPrintPage takes counts: rowIndex 1 and
    // columnIndex 2 give a grid of 2 rows by 3 columns.
    return SetPrintPage(record->rowIndex + 1, record->columnIndex + 1, 0);
}

bool CPrintPageViewCtrl::SetImage(std::int32_t hd, std::int32_t index)
{
    m_page.SetImage(platform::Handle(hd), index);
    RenderChanged();
    return true;
}

void CPrintPageViewCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("打印页预览, Version 1.0"), QStringLiteral("About 打印页预览"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

void CPrintPageViewCtrl::RubberBand(const QRect& band)
{
    // Every item of every cell is recomputed: it is marked exactly when its rect, mapped from its
    // window into page coordinates, meets the band. Items in hidden windows or cells without a
    // window are unmarked.
    for (int i = 0; i < m_page.CellCount(); ++i) {
        CPrintPageWnd* window = CellWindow(i);
        for (const auto& item : m_page.MutableCell(i)) {
            bool meets = false;
            if (window && window->isVisible()) {
                const QRect r(window->mapTo(this, QPoint(item->rect.left, item->rect.top)),
                              window->mapTo(this, QPoint(item->rect.right, item->rect.bottom)));
                meets = r.intersects(band);
            }
            item->SetMarked(meets);
        }
    }
    // The frames are redrawn once, after all the marks are set.
    FramesChanged();
}

void CPrintPageViewCtrl::UnmarkOthers(const CPrintCell* keep)
{
    // This does not redraw the frames; the calling window calls FramesChanged itself.
    for (int i = 0; i < m_page.CellCount(); ++i)
        for (const auto& item : m_page.MutableCell(i))
            if (item.get() != keep)
                item->SetMarked(false);
}

void CPrintPageViewCtrl::HotItem(const CPrintCell* hot)
{
    for (int i = 0; i < m_page.CellCount(); ++i)
        for (const auto& item : m_page.MutableCell(i))
            if (item.get() != hot)
                item->SetHot(false);
    // Clearing the hot bit everywhere except on the new hot item leaves at most one red frame on
    // the page.
    FramesChanged();
}

void CPrintPageViewCtrl::FramesChanged()
{
    // Windows of empty cells are skipped, since they have no frames to draw.
    for (CPrintPageWnd* window : m_windows)
        if (!m_page.Cell(window->Index()).empty())
            window->DrawFrames();
}

void CPrintPageViewCtrl::ToggleSingle(int index)
{
    // Mode 0 becomes 1, and any nonzero mode becomes 0.
    m_page.SetDisplayMode(m_page.DisplayMode() == 0 ? 1 : 0);
    // The index is clamped: past the end gives 0, and a negative index gives the last cell. With 4
    // cells, -1 gives 3.
    m_viewNo = index >= m_page.CellCount() ? 0 : index < 0 ? m_page.CellCount() - 1 : index;
    QTimer::singleShot(0, this, [this] { Relayout(); });
}

void CPrintPageViewCtrl::StepCell(int delta)
{
    if (m_page.DisplayMode() == 0 || m_page.CellCount() == 0)
        return;
    // The step wraps both ways: with 4 cells, view 0 and delta -1, ((-1 % 4) + 4) % 4 = 3.
    m_viewNo = ((m_viewNo + delta) % m_page.CellCount() + m_page.CellCount()) % m_page.CellCount();
    Relayout();
}

void CPrintPageViewCtrl::CopyZoom(const CPrintCell& from)
{
    for (int i = 0; i < m_page.CellCount(); ++i)
        for (const auto& item : m_page.MutableCell(i))
            if (item->Marked() && item.get() != &from && item->zoom != from.zoom) {
                item->zoom = from.zoom;
                if (CPrintPageWnd* window = CellWindow(i))
                    window->Render();
            }
}

void CPrintPageViewCtrl::CopyPan(const CPrintCell& from)
{
    for (int i = 0; i < m_page.CellCount(); ++i)
        for (const auto& item : m_page.MutableCell(i))
            if (item->Marked() && item.get() != &from && (item->panX != from.panX || item->panY != from.panY)) {
                item->panX = from.panX;
                item->panY = from.panY;
                if (CPrintPageWnd* window = CellWindow(i))
                    window->Render();
            }
}

void CPrintPageViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Position resizes and re-renders each shown window, so its picture follows the new page size.
    for (CPrintPageWnd* window : m_windows)
        if (m_page.DisplayMode() == 0 || window->Index() == m_viewNo)
            window->Position();
}

void CPrintPageViewCtrl::paintEvent(QPaintEvent*)
{
    // The page behind the cell windows is plain black, which the opaque-paint attribute relies on.
    QPainter(this).fillRect(rect(), Qt::black);
}
