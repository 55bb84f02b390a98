/*
 * Draws an image into a report print request: the picture first, then the overlay in a font scaled
 * to the print, then the font is put back. DrawClipped gives the scale s that sizes the shapes'
 * pen and zoom and the ruler. The module-wide overlay font, line height and default pen width are
 * changed here, so each is set back before the function returns.
 */
#include "viewer/controls/ReportPrintDrawing.h"

#include "viewer/controls/PrintRequestBlock.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/CDrawObj.h"
#include "viewer/image/annotation/CDrawScreen.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

void DrawReportPrint(CImageObject& image, const PrintRequestBlock& block, bool overlayHidden)
{
    QPainter& painter = *block.painter;
    Rect target = block.target;
    // The picture fitted into the rectangle; s is device units per picture pixel.
    const double s = image.DrawClipped(block.dib, &painter, target, 1.0, 0, 0);
    CViewFont* font = OverlayFont();
    if (!font)
        return;
    const QString face = font->Face();
    const int screenHeight = OverlayBaseFontHeight;
    // Example: a screen height of 16 with a target 2400 units wide gives a print height of 48 and
    // a line height of 64.
    const int printHeight = MulDiv(screenHeight, target.Width(), 800);
    OverlayLineHeight = printHeight * 4 / 3;
    font->SetFont(face, std::max(2, printHeight));
    painter.save();
    painter.setFont(font->Font());
    painter.setPen(ToQColor(OverlayTextColor));
    painter.setBackgroundMode(Qt::TransparentMode);
    const Rect shrunk{target.left + 2, target.top + 2, target.right - 2, target.bottom - 2};
    if (!overlayHidden) {
        {
            // The pen is one picture pixel wide, rounded, with a minimum of 1. It is set back to 1
            // once the shapes are drawn.
            const int penWidth = std::max(1, int(s + 0.5));
            CDrawObj::s_defaultPenWidth = penWidth;
            CDrawScreen layer(nullptr);
            layer.m_clientRect = target;
            layer.m_clientRectGiven = 1;
            layer.LoadOverlay(image.m_overlayString);
            // The layer is centred on the target and zoomed by s, so its shapes line up with the
            // picture that DrawClipped fitted.
            layer.m_cx = (target.left + target.right) / 2;
            layer.m_cy = (target.top + target.bottom) / 2;
            layer.m_viewWidth = int(image.m_decodedWidth * s);
            layer.m_viewHeight = int(image.m_decodedHeight * s);
            layer.SetOrigin(0, 0);
            layer.SetZoom(s);
            uint32_t orientation = uint32_t(image.QuarterTurns());
            if (image.Flags() & kImageFlipVertical)
                orientation |= kOrientationFlipVertical;
            if (image.Flags() & kImageFlipHorizontal)
                orientation |= kOrientationFlipHorizontal;
            layer.SetOrientation(orientation);
            layer.m_measureScale = image.m_rowSpacing != 0 ? image.m_rowSpacing : image.m_measureScale;
            DrawContext dc;
            dc.painter = &painter;
            dc.textColor = OverlayTextColor;
            dc.printer = true;
            layer.Draw(dc);
            CDrawObj::s_defaultPenWidth = 1;
        }
        // Set again after the shapes have drawn on the same painter.
        painter.setFont(font->Font());
        painter.setPen(ToQColor(OverlayTextColor));
        image.m_overlay.Draw(painter, shrunk);
        if (image.m_rowSpacing != 0 && image.m_columnSpacing != 0)
            image.DrawScale(&painter, shrunk, s);
        if (image.m_curve.m_pointCount > 0) {
            const int third = shrunk.Width() / 3;
            // The middle third of the inset width, 40 units tall at the bottom. A shrunk width of
            // 900 gives x from left+300 to left+600.
            const Rect curve{shrunk.left + third, target.bottom - 2 - 40, shrunk.left + 2 * third, target.bottom - 2};
            image.m_curve.Draw(painter, block.marker, curve);
        }
        if (image.m_samplesPerPixel == 1) {
            painter.setPen(ToQColor(OverlayTextColor));
            const QFontMetrics metrics(painter.font());
            const QString level = QString::asprintf("L:%4d", image.m_windowCentre);
            const QString width = QString::asprintf("W:%4d", image.m_windowWidth);
            // The level text sits one text height above the bottom, and the width text one overlay
            // line above that, both right-aligned 10 units in from the edge.
            const int y = shrunk.bottom - metrics.height();
            TextOutOutlined(painter, shrunk.right - metrics.horizontalAdvance(level) - 10, y, level);
            TextOutOutlined(painter, shrunk.right - metrics.horizontalAdvance(width) - 10,
                            y - (level.isEmpty() ? 0 : OverlayLineHeight), width);
        }
    }
    painter.restore();
    font->SetFont(face, screenHeight);
    OverlayLineHeight = screenHeight * 4 / 3;
}
