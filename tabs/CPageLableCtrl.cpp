/*
 * Wraps a PageStrip in a widget: dispatch properties totle, pos and select forward to the strip,
 * and the strip reports back through the IPageStripEvents overrides Redraw, CurrentPage and
 * Modified. The strip's cell math uses the widget height, so SyncHeight runs before each forwarded
 * setter, render or click. Drawing goes through a cached RGB32 image made by PageStripPainter. The
 * cache is dropped on resize and rebuilt on the next paint, and Redraw rebuilds it at once.
 */
#include "tabs/CPageLableCtrl.h"

#include "tabs/PageStripPainter.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

CPageLableCtrl::CPageLableCtrl(QWidget* parent) : QWidget(parent), m_strip(*this)
{
    setObjectName(QStringLiteral("PageLable"));
    // The paint event covers the whole widget with the cached image, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font.SetFont(CSimSunFont::kDefaultFace, kFontHeight);
    m_strip.SetHeight(height());
}

CPageLableCtrl::~CPageLableCtrl() = default;

const platform::EventSet& CPageLableCtrl::EventDecls()
{
    // One event, id 1, whose single I4 argument is the selected page number.
    static const platform::EventSet events{{EVENT_CurrentPage, "CurrentPage", {platform::VarType::I4}}};
    return events;
}

const platform::DispatchTable& CPageLableCtrl::Dispatch()
{
    using C = CPageLableCtrl;
    // Built once on first use and shared by every instance.
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Property(1, "totle", &C::GetTotle, &C::SetTotle)
                                                     .Property(2, "pos", &C::GetPos, &C::SetPos)
                                                     .Property(3, "select", &C::GetSelect, &C::SetSelect)
                                                     .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

void CPageLableCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("图象页标签, Version 1.0"), QStringLiteral("About 图象页标签"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

const QImage& CPageLableCtrl::Picture()
{
    // The cache is rebuilt when missing or sized differently. expandedTo keeps each side at least
    // 1, so a 0×40 widget gets a 1×40 image rather than a null one.
    if (m_cache.isNull() || m_cache.size() != size().expandedTo(QSize(1, 1))) {
        SyncHeight();
        m_cache = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        PageStripPainter::Render(m_cache, m_strip, m_font.Font());
    }
    return m_cache;
}

void CPageLableCtrl::Redraw()
{
    // Drops the cache and renders at once, so Picture() is current even before the scheduled
    // repaint.
    m_cache = QImage();
    Picture();
    update();
}

// Fires synchronously, inside the setter or click that selected the page.
void CPageLableCtrl::CurrentPage(std::int32_t pageno) { FireEvent(EVENT_CurrentPage, pageno); }

void CPageLableCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Picture());
}

void CPageLableCtrl::resizeEvent(QResizeEvent* event)
{
    // The strip gets the new height before any click; the image is redrawn lazily on the next
    // paint.
    SyncHeight();
    m_cache = QImage();
    QWidget::resizeEvent(event);
}

void CPageLableCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only a left press is handled, and on press rather than release.
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        SyncHeight();
        m_strip.Click(at.x(), at.y());
    }
    QWidget::mousePressEvent(event);
}
