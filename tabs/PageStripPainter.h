#pragma once
// Draws the page strip into an image of the control's client size: background
// tiles down the left edge, one numbered cell per page from `pos` (the selected
// page in its own colours with yellow text), the numbers in the strip's "宋体" 12,
// and the up and down arrows where more pages lie above or below. UI thread.

#include "tabs/PageStrip.h"

#include <QtGui/QRgb>

class QFont;
class QImage;

namespace PageStripPainter {
inline constexpr QRgb kSelectedTextColor = 0xFFFFFF00;  // yellow

void Render(QImage& image, const PageStrip& strip, const QFont& font);
}  // namespace PageStripPainter
