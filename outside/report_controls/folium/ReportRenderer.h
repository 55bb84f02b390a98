#pragma once
// Draws one page of a report document with QPainter, for the screen, the
// printer and the tests alike: region borders, texts and variable values in
// their font, alignment and colour (wrapped and clipped to their box), pictures
// scaled into their box keeping their aspect ratio. The painter is set up to map
// the page (tenths of a millimetre) onto the target rectangle. Stateless; the
// thread that owns the painter.

#include "outside/report_controls/folium/ReportDocument.h"

#include <QtCore/QRectF>
#include <QtGui/QFont>

#include <functional>

class QPainter;
class QImage;

namespace folium {

struct RenderOptions {
    bool design = false;     // region outlines and the selection frame
    int selectedId = 0;
    // Draws a picture into its box (painter coordinates = page units); false
    // lets the renderer draw the preview copy.
    std::function<bool(QPainter&, const ReportObject&, const QRectF&)> drawPicture;
};

class ReportRenderer {
public:
    // The page `index` into `target` (device coordinates of the painter).
    static void DrawPage(QPainter& painter, const ReportDocument& document, int index,
                         const QRectF& target, const RenderOptions& options = {});
    // The preview copy of a picture as an image (null when none or invalid).
    static QImage PreviewImage(const ReportObject& picture);
    // The font an object draws with, in page units.
    static QFont ObjectFont(const ReportDocument& document, const ReportObject& object);
};

}  // namespace folium
