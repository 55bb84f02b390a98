/*
 * Draws each tool cursor on demand as a 32 × 32 antialiased pixmap and keeps the current cursor id
 * in one process-wide atomic. Load stores an id, CurrentId reads it, and CurrentToolCursor hands
 * it to Make, which builds a new QCursor on every call rather than caching one. Make gathers every
 * stroke of a glyph into one QPainterPath and passes it once to Stroke, so the outline and the
 * line always match; ids IsToolCursorId rejects, and the select id, give the standard arrow.
 */
#include "viewer/controls/ToolCursor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <atomic>

namespace tool_cursor {

namespace {

// A function-local static is built on first use and starts at the select id, so CurrentToolCursor
// gives the arrow until Load is called.
std::atomic<int>& Current()
{
    static std::atomic<int> id{kSelect};
    return id;
}

// Strokes the path twice: a wide black outline, then the white line.
void Stroke(QPainter& p, const QPainterPath& path)
{
    // NoBrush keeps closed shapes such as the ellipses and the rectangle unfilled; the 3-pixel
    // black pen drawn first leaves a one-pixel black rim on each side of the 1-pixel white line
    // drawn over it, so the glyph shows on both light and dark images.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

}  // namespace

bool IsToolCursorId(int id)
{
    switch (id) {
    case 223: case 224: case 227: case 228: case 232: case 235: case 239: case 240:
    case 242: case 243: case 244: case 245: case 246:
        return true;
    default:
        return false;
    }
}

QCursor Make(int id)
{
    // 228 (kSelect) is a known id but still maps to the system arrow here, as does any id
    // IsToolCursorId rejects, e.g. 230.
    if (!IsToolCursorId(id) || id == kSelect)
        return QCursor(Qt::ArrowCursor);
    // A new QPixmap's contents are undefined, so without this fill the area around the glyph would
    // not be transparent.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    int hotX = 2, hotY = 2;
    // A small cross at the hot spot shared by the drawing tools.
    const auto cross = [&path](int x, int y) {
        path.moveTo(x - 4, y);
        path.lineTo(x + 4, y);
        path.moveTo(x, y - 4);
        path.lineTo(x, y + 4);
    };
    switch (id) {
    case 245:  // window: a half-filled circle
        // The circle spans 6..26 on both axes, so its centre (16, 16) is the hot spot, and the
        // vertical line splits it through that centre.
        path.addEllipse(QRectF(6, 6, 20, 20));
        path.moveTo(16, 6);
        path.lineTo(16, 26);
        hotX = hotY = 16;
        break;
    case 246:  // zoom: a lens with a plus
    case 224:  // magnifier: a lens
        // The lens spans 4..20, so its centre (12, 12) is the hot spot; the handle runs from (18,
        // 18) to (28, 28), and the zoom's plus arms span 8..16 around the same centre.
        path.addEllipse(QRectF(4, 4, 16, 16));
        path.moveTo(18, 18);
        path.lineTo(28, 28);
        if (id == 246) {
            path.moveTo(8, 12);
            path.lineTo(16, 12);
            path.moveTo(12, 8);
            path.lineTo(12, 16);
        }
        hotX = hotY = 12;
        break;
    case 227:  // pan: four arrows
        path.moveTo(16, 2); path.lineTo(16, 30);
        path.moveTo(2, 16); path.lineTo(30, 16);
        path.moveTo(12, 6); path.lineTo(16, 2); path.lineTo(20, 6);
        path.moveTo(12, 26); path.lineTo(16, 30); path.lineTo(20, 26);
        path.moveTo(6, 12); path.lineTo(2, 16); path.lineTo(6, 20);
        path.moveTo(26, 12); path.lineTo(30, 16); path.lineTo(26, 20);
        hotX = hotY = 16;
        break;
    case 239:  // probe: a cross hair with a gap
        path.moveTo(16, 2); path.lineTo(16, 12);
        path.moveTo(16, 20); path.lineTo(16, 30);
        path.moveTo(2, 16); path.lineTo(12, 16);
        path.moveTo(20, 16); path.lineTo(30, 16);
        hotX = hotY = 16;
        break;
    case 240:  // line
        cross(4, 4);
        path.moveTo(12, 28); path.lineTo(28, 12);
        hotX = hotY = 4;
        break;
    case 243:  // rectangle
        cross(4, 4);
        path.addRect(QRectF(12, 14, 16, 12));
        hotX = hotY = 4;
        break;
    case 242:  // ellipse
        cross(4, 4);
        path.addEllipse(QRectF(12, 14, 16, 12));
        hotX = hotY = 4;
        break;
    case 235:  // freehand
        cross(4, 4);
        path.moveTo(10, 26);
        path.cubicTo(14, 12, 20, 30, 28, 14);
        hotX = hotY = 4;
        break;
    case 244:  // text: an I-beam with a T
        cross(4, 4);
        path.moveTo(14, 14); path.lineTo(28, 14);
        path.moveTo(21, 14); path.lineTo(21, 28);
        hotX = hotY = 4;
        break;
    case 232:  // measuring line: a ruler
        cross(4, 4);
        path.moveTo(10, 28); path.lineTo(28, 10);
        // Four ticks at 4-pixel steps along the ruler: k = 0 draws (13, 25) to (16, 28), and k = 3
        // draws (25, 13) to (28, 16).
        for (int k = 0; k < 4; ++k) {
            path.moveTo(13 + 4 * k, 25 - 4 * k);
            path.lineTo(16 + 4 * k, 28 - 4 * k);
        }
        hotX = hotY = 4;
        break;
    case 223:  // angle
        cross(4, 4);
        path.moveTo(28, 12); path.lineTo(12, 28); path.lineTo(28, 28);
        hotX = hotY = 4;
        break;
    default:
        break;
    }
    Stroke(p, path);
    // The painter is ended before the pixmap is handed to QCursor, so every stroke is already in
    // it.
    p.end();
    return QCursor(pixmap, hotX, hotY);
}

void Load(int id)
{
    // This only stores the id; no cursor is built until CurrentToolCursor asks for one.
    Current() = id;
}

int CurrentId()
{
    return Current().load();
}

QCursor CurrentToolCursor()
{
    return Make(CurrentId());
}

}  // namespace tool_cursor
