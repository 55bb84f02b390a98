/*
 * Paints the layout cell and turns mouse and focus events into its signals. All sizes come from
 * ImageLayoutGeometry in twips and are divided by kTwipsPerPixel, and the colours depend on
 * m_selected. The setters and ReverseLayout only store a value and call update, so several changes
 * in a row cost one paintEvent.
 */
#include "workstation/palette/CImageLayout.h"

#include "workstation/palette/ImageLayoutGeometry.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

// The value is read as a QRgb: red in bits 16-23, green in 8-15, blue in 0-7.
QColor Rgb(std::uint32_t value)
{
    return QColor::fromRgb(static_cast<QRgb>(value));
}

// For example, left 300 and width 1500 twips become x 20 and width 100 pixels.
QRectF Twips(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    const double k = CImageLayout::kTwipsPerPixel;
    return {left / k, top / k, width / k, height / k};
}

}  // namespace

CImageLayout::CImageLayout(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageLayout"));
    setFixedSize(static_cast<int>(ImageLayoutGeometry::kWidth / kTwipsPerPixel),
                 static_cast<int>(ImageLayoutGeometry::kHeight / kTwipsPerPixel));
    // A click gives the cell focus, so that leaving it later raises LostFocus.
    setFocusPolicy(Qt::ClickFocus);
}

void CImageLayout::setRows(std::int32_t value)
{
    m_rows = ImageLayoutGeometry::Clamp(value);
    update();
}

void CImageLayout::setCols(std::int32_t value)
{
    m_cols = ImageLayoutGeometry::Clamp(value);
    update();
}

void CImageLayout::ReverseLayout(bool selected)
{
    m_selected = selected;
    update();
}

void CImageLayout::ReadProperties(const QVariantMap& bag)
{
    // The column lines first, then the row lines, as the control draws them on load.
    setCols(bag.value(QStringLiteral("Cols"), 1).toInt());
    setRows(bag.value(QStringLiteral("Rows"), 1).toInt());
}

void CImageLayout::WriteProperties(QVariantMap& bag) const
{
    bag.insert(QStringLiteral("Rows"), m_rows);
    bag.insert(QStringLiteral("Cols"), m_cols);
}

void CImageLayout::paintEvent(QPaintEvent*)
{
    using G = ImageLayoutGeometry;
    const LayoutCellColours c = G::Colours(m_selected);
    QPainter p(this);
    p.fillRect(rect(), Rgb(c.control));
    p.setPen(Rgb(c.backOutline));
    p.setBrush(Rgb(c.backFill));
    p.drawRect(Twips(G::kBackLeft, G::kBackTop, G::kBackWidth, G::kBackHeight));
    p.setBrush(Qt::NoBrush);
    p.setPen(Rgb(c.border));
    p.drawRect(Twips(G::kBorderLeft, G::kBorderTop, G::kBorderWidth, G::kBorderHeight));
    p.setPen(Rgb(c.lines));
    const double k = kTwipsPerPixel;
    // Row lines are drawn first and column lines over them.
    for (const auto& lines : {G::RowLines(m_rows), G::ColumnLines(m_cols)})
        for (const TwipsLine& l : lines)
            p.drawLine(QPointF(l.x1 / k, l.y1 / k), QPointF(l.x2 / k, l.y2 / k));
    const QRectF caption = Twips(G::kCaptionLeft, G::kCaptionTop, G::kCaptionWidth, G::kCaptionHeight);
    p.fillRect(caption, Rgb(c.captionBack));
    p.setPen(Rgb(c.captionText));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(caption, Qt::AlignCenter, G::Caption(m_rows, m_cols));
}

void CImageLayout::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The selected look is taken before Click, so a handler already sees Selected() as true.
    ReverseLayout(true);
    emit Click();
}

void CImageLayout::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit DoubleClick();
}

void CImageLayout::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    emit LostFocus();
}
