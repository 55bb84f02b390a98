/*
 * Holds one histogram block at a time and shows it as a chart. SetHistogram reads the handle
 * through ReadHistogramBlock and refuses it when nothing can be read. When a different block is
 * accepted, the old one is freed together with its region handle, and the chart is redrawn into an
 * off-screen QImage. paintEvent only copies that image, rebuilding it after a resize or a new
 * block has dropped it, and paints black while no block is held. The destructor frees whatever
 * block is still held.
 */
#include "viewer/controls/histogram/CHistogramViewCtrl.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/loop/IMessageBox.h"

#include <QPainter>

CHistogramViewCtrl::CHistogramViewCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistogramView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // This font is passed to DrawHistogram for the axis labels; without it the labels would be
    // left out.
    m_font.SetFont(QStringLiteral("宋体"), 8);
}

CHistogramViewCtrl::~CHistogramViewCtrl()
{
    FreeBlock();
}

const platform::EventSet& CHistogramViewCtrl::EventDecls()
{
    static const platform::EventSet events{};
    return events;
}

const platform::DispatchTable& CHistogramViewCtrl::Dispatch()
{
    using C = CHistogramViewCtrl;
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Method(1, "SetHistogram", &C::SetHistogram)
                                                     .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

void CHistogramViewCtrl::FreeBlock()
{
    if (m_block == 0)
        return;
    // The region handle goes first, then the block; a region already freed or a
    // word that names no region frees nothing.
    if (m_data && m_data->region != 0)
        platform::HandleTable::Instance().Free(m_data->region, platform::HandleKind::Region);
    platform::GlobalMemory::Free(m_block);
    m_block = 0;
    m_data.reset();
}

bool CHistogramViewCtrl::SetHistogram(std::int32_t hist)
{
    // The 32-bit automation argument is taken as a handle value as it stands.
    const platform::Handle handle = platform::Handle(hist);
    std::optional<HistogramData> data = ReadHistogramBlock(handle);
    // A refused handle returns before anything changes: the current block, its data and its bitmap
    // all stay.
    if (!data)
        return false;
    // Passing the held handle again only re-reads it; freeing it here would free the very block
    // that was just read.
    if (handle != m_block)
        FreeBlock();
    // Records this control as the block's owner in the handle table.
    platform::HandleTable::Instance().SetOwner(handle, platform::HandleKind::GlobalMemory, this);
    m_block = handle;
    m_data = std::move(data);
    // Dropping the bitmap makes DrawChart allocate a new one at the current widget size.
    m_bitmap.reset();
    DrawChart();
    update();
    return true;
}

void CHistogramViewCtrl::DrawChart()
{
    if (!m_data)
        return;
    if (!m_bitmap) {
        // The minimum of 1 keeps the image non-null when the widget has zero width or height.
        m_bitmap.emplace(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    }
    QPainter painter(&*m_bitmap);
    // DrawHistogram first fills its whole area black, so the new image's uninitialised pixels
    // never show.
    DrawHistogram(painter, Rect{0, 0, width(), height()}, *m_data, &m_font);
}

void CHistogramViewCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("显示直方图, Version 1.0"), QStringLiteral("About 显示直方图"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

void CHistogramViewCtrl::paintEvent(QPaintEvent*)
{
    // The chart is drawn lazily here after a resize has dropped the bitmap.
    if (!m_bitmap && m_data)
        DrawChart();
    QPainter painter(this);
    if (m_bitmap)
        painter.drawImage(0, 0, *m_bitmap);
    else
        painter.fillRect(rect(), Qt::black);
}

void CHistogramViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The old bitmap has the previous size; the next paint redraws it at the new one.
    m_bitmap.reset();
}
