#pragma once
// Draws the study tab strip into an image of the control's client size: the
// background tiles, one tab per slot from the first visible tab (the current one
// in its own colours with yellow text), patient name and study date in "宋体" 16,
// and the scroll arrows where more tabs lie left or right. Returns the slot
// geometry it used (one slot for an empty strip). UI thread; never fails.

#include "tabs/StudyTabStrip.h"

#include <QtGui/QRgb>

class QFont;
class QImage;

namespace StudyTabPainter {
inline constexpr QRgb kCurrentTextColor = 0xFFFFFF00;  // yellow

StudyTabGeometry Render(QImage& image, const StudyTabStrip& strip, const QFont& font);
}  // namespace StudyTabPainter
