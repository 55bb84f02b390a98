#pragma once
// The words drawn in place of a picture that is not shown, or not shown yet:
// lines centred in a box with the painter's font and pen, each outlined as the
// overlay texts are. Why a picture cannot be shown comes as a sentence and as a
// brief of one or two short lines; a box too small for the sentence gets the
// brief in a font made as small as it must be. Shared by the image cells, the
// thumbnail strip and the print page. User-interface thread (painting); draws
// nothing in an empty box.

#include <QStringList>

class QFont;
class QPainter;
class QRect;

// The smallest font (pixels) a brief is drawn in; a box that does not hold it
// at this size shows it cut at the box. Below kReadableBriefPixels a line of
// ideographs rather goes in two halves, where that keeps it readable.
inline constexpr int kSmallestBriefPixels = 7;
inline constexpr int kReadableBriefPixels = 9;

// A text in lines no wider than width: one line when it fits, else broken
// between words, or between ideographs where it must; one line all the same
// when more than three lines would be needed.
QStringList StatusLines(const QString& text, const QFont& font, int width);

// Draws lines centred in box (each line centred across, the block down), one
// font height apart, in the painter's font.
void DrawStatusLines(QPainter& painter, const QRect& box, const QStringList& lines);

// Why a picture is not shown: words in at most three lines when they fit box
// in the painter's font; else brief ("\n" between its lines), each line broken
// further at its blanks where that lets it stand larger, in the largest font up
// to the painter's in which every line fits, not below kSmallestBriefPixels; a
// line of ideographs goes in two halves where it would otherwise stand below
// kReadableBriefPixels. An empty brief falls back to the words. The painter's
// font is left as it was.
void DrawPictureProblem(QPainter& painter, const QRect& box, const QString& words, const QString& brief);
