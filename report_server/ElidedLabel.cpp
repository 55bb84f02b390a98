/*
 * Computes the elided text from the current contents width each time the label paints or a tool
 * tip is requested, so a resize needs no stored state. The size hints ask only for one ellipsis
 * plus margins, which lets the layout give the label its column's width.
 */
#include "report_server/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {}

QString ElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // The width is one "…" plus the left and right margins, and the height is one line plus the
    // top and bottom margins.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole text is offered as the tool tip whenever it does not fit.
    if (event->type() == QEvent::ToolTip)
        setToolTip(ShownText() == text() ? QString() : text());
    return QLabel::event(event);
}
