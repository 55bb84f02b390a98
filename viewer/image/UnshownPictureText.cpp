#include "viewer/image/UnshownPictureText.h"

#include "viewer/image/DrawUtil.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <optional>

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

// A line of ideographs too wide for width in two halves (the first the longer
// when its length is odd), which then stand on two lines; a line of Latin
// letters is never cut inside a word.
QStringList Halved(const QStringList& lines, const QFontMetrics& metrics, int width)
{
    QStringList halved;
    for (const QString& line : lines) {
        const bool ideographs = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
        if (ideographs && line.size() > 1 && metrics.horizontalAdvance(line) > width)
            halved << line.left((line.size() + 1) / 2) << line.mid((line.size() + 1) / 2);
        else
            halved << line;
    }
    return halved;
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
    // The brief in a font of pixels, broken at its blanks (and its lines of
    // ideographs halved): the lines, or none when they do not fit the box.
    QFont small = font;
    const auto arrange = [&](int pixels, bool halve) -> std::optional<QStringList> {
        small.setPixelSize(pixels);
        const QFontMetrics metrics(small);
        QStringList lines;
        for (const QString& line : brief.split(QLatin1Char('\n')))
            lines << BrokenAtBlanks(line, metrics, box.width());
        if (halve)
            lines = Halved(lines, metrics, box.width());
        return Fits(lines, small, box) ? std::optional<QStringList>(lines) : std::nullopt;
    };
    // The largest font the lines fit in as they are, down to a readable size; then
    // the same with ideographs halved; then as they are, as small as it takes.
    const int largest = std::max(QFontInfo(font).pixelSize(), kReadableBriefPixels);
    std::optional<QStringList> lines;
    for (int pixels = largest; !lines && pixels >= kReadableBriefPixels; --pixels)
        lines = arrange(pixels, false);
    for (int pixels = largest; !lines && pixels >= kReadableBriefPixels; --pixels)
        lines = arrange(pixels, true);
    for (int pixels = kReadableBriefPixels - 1; !lines && pixels > kSmallestBriefPixels; --pixels)
        lines = arrange(pixels, false);
    if (!lines)
        lines = arrange(kSmallestBriefPixels, false).value_or(brief.split(QLatin1Char('\n')));
    painter.setFont(small);
    DrawStatusLines(painter, box, *lines);
    painter.setFont(font);
}
