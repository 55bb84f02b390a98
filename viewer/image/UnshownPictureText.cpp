#include "viewer/image/UnshownPictureText.h"

#include "viewer/image/DrawUtil.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// A line of a brief broken at its blanks only (a name such as "JPEG 2000"
// may stand on two lines, a word never), each line as long as width allows.
QStringList BrokenAtBlanks(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + QLatin1Char(' ') + word) <= width)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    return lines;
}

bool Fits(const QStringList& lines, const QFont& font, const QRect& box)
{
    const QFontMetrics metrics(font);
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > box.width())
            return false;
    return metrics.height() * int(lines.size()) <= box.height();
}

}  // namespace

QStringList StatusLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.size() <= 3 ? lines : QStringList{text};
}

void DrawStatusLines(QPainter& painter, const QRect& box, const QStringList& lines)
{
    if (box.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    int y = box.top() + (box.height() - metrics.height() * int(lines.size())) / 2;
    for (const QString& line : lines) {
        TextOutOutlined(painter, box.left() + (box.width() - metrics.horizontalAdvance(line)) / 2, y, line);
        y += metrics.height();
    }
}

void DrawPictureProblem(QPainter& painter, const QRect& box, const QString& words, const QString& brief)
{
    if (box.isEmpty())
        return;
    const QFont font = painter.font();
    const QStringList sentence = StatusLines(words, font, box.width());
    if (brief.isEmpty() || Fits(sentence, font, box)) {
        DrawStatusLines(painter, box, sentence);
        return;
    }
    QFont small = font;
    QStringList lines;
    for (int pixels = std::max(QFontInfo(font).pixelSize(), kSmallestBriefPixels); pixels >= kSmallestBriefPixels;
         --pixels) {
        small.setPixelSize(pixels);
        lines.clear();
        for (const QString& line : brief.split(QLatin1Char('\n')))
            lines << BrokenAtBlanks(line, QFontMetrics(small), box.width());
        if (Fits(lines, small, box))
            break;
    }
    painter.setFont(small);
    DrawStatusLines(painter, box, lines);
    painter.setFont(font);
}
