#include "workstation/forms/StatusLineLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// The parts of the status text are joined by two blanks.
const QString kPartSeparator = QStringLiteral("  ");

}  // namespace

StatusLineLabel::StatusLineLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(false);
}

QStringList StatusLineLabel::Lines(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& part : text.split(kPartSeparator, Qt::SkipEmptyParts)) {
        const QString joined = lines.isEmpty() ? QString() : lines.back() + kPartSeparator + part;
        if (!lines.isEmpty() && metrics.horizontalAdvance(joined) <= width)
            lines.back() = joined;
        else
            lines << metrics.elidedText(part, Qt::ElideRight, width);
    }
    return lines;
}

QStringList StatusLineLabel::ShownLines() const
{
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    QStringList lines = Lines(text(), metrics, area.width());
    const int fit = std::max(1, area.height() / std::max(1, metrics.lineSpacing()));
    while (lines.size() > fit)
        lines.removeLast();
    return lines;
}

void StatusLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics metrics(font());
    const QStringList lines = ShownLines();
    // Centred down as the label would centre its text; each line from the left.
    int y = area.top() + (area.height() - metrics.lineSpacing() * int(lines.size())) / 2;
    for (const QString& line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), line, foregroundRole());
        y += metrics.lineSpacing();
    }
}

bool StatusLineLabel::event(QEvent* event)
{
    // The whole text as tool tip only while some of it is not shown.
    if (event->type() == QEvent::ToolTip)
        setToolTip(ShownLines().join(kPartSeparator) == text() ? QString() : text());
    return QLabel::event(event);
}
