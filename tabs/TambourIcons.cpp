/*
 * Draws each library icon with QPainter into a transparent square image and hands it out by id
 * through TambourIcon::Get. Make switches on the id to pick a drawing helper and a palette: the
 * grey palette draws ordinary cells and tabs, the blue one draws selected cells and current tabs.
 * So each current icon differs from its plain one only in colour. Get keeps a function-local map,
 * so each id is drawn once, on its first request, and later calls return a reference to that same
 * image.
 */
#include "tabs/TambourIcons.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <map>

namespace {

// Every icon starts from this fully transparent square, so any pixel the painter leaves alone
// stays see-through.
QImage Blank(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// An opaque 48x48 tile shaded top to bottom, with a one-pixel highlight on row 0 in the top colour
// at 130% brightness.
QImage Tile(QColor top, QColor bottom)
{
    QImage image = Blank(48);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 48);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
    p.setPen(top.lighter(130));
    p.drawLine(0, 0, 47, 0);
    return image;
}

// A tab end: the tab's body with rounded sides, so the left end shows its left
// rim in its first 12 pixels and the right end its right rim in its last 14.
QImage TabEndIcon(QColor light, QColor dark, QColor rim)
{
    QImage image = Blank(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 4, 0, 44);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setBrush(g);
    p.setPen(QPen(rim, 1.5));
    // The body spans x 1.5 to 46.5 and y 3.5 to 43.5, which matches the 4..44 gradient and the
    // rows 3 and 43 where TabMiddleIcon draws its rim lines, so an end and a middle line up when
    // placed side by side.
    p.drawRoundedRect(QRectF(1.5, 3.5, 45, 40), 9, 9);
    return image;
}

// A tab middle: the body between the rims, top and bottom edges only.
QImage TabMiddleIcon(QColor light, QColor dark, QColor rim)
{
    QImage image = Blank(48);
    QPainter p(&image);
    QLinearGradient g(0, 4, 0, 44);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    // The gradient fills rows 4 to 43, and the bottom rim line then paints over row 43.
    p.fillRect(QRect(0, 4, 48, 40), g);
    p.setPen(rim);
    p.drawLine(0, 3, 47, 3);
    p.drawLine(0, 43, 47, 43);
    return image;
}

QImage EmptyStripIcon()
{
    QImage image = Blank(48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A film frame: the strip has no open study.
    p.setBrush(QColor(60, 60, 70));
    p.setPen(QPen(QColor(150, 150, 160), 1.5));
    p.drawRoundedRect(QRectF(6, 8, 36, 32), 4, 4);
    p.setBrush(QColor(150, 150, 160));
    p.setPen(Qt::NoPen);
    // Four perforation squares along the top and four along the bottom, at x 10, 18, 26 and 34,
    // all inside the frame that spans x 6 to 42.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(10 + 8 * i, 10, 4, 4));
        p.drawRect(QRectF(10 + 8 * i, 34, 4, 4));
    }
    p.drawEllipse(QRectF(18, 18, 12, 12));
    return image;
}

// A filled triangle on a transparent 32x32 field, in the part of the field the
// strips' hit tests take as the arrow.
QImage ArrowIcon(QPolygonF triangle)
{
    QImage image = Blank(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 140, 0));
    p.setPen(Qt::NoPen);
    p.drawPolygon(triangle);
    return image;
}

QImage CellIcon(QColor light, QColor dark, QColor rim)
{
    QImage image = Blank(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setBrush(g);
    p.setPen(QPen(rim, 1.2));
    p.drawRoundedRect(QRectF(1.5, 2.5, 26, 28), 4, 4);
    return image;
}

QImage Make(int id)
{
    using namespace TambourIcon;
    const QColor tabLight(235, 235, 235), tabDark(185, 185, 190), tabRim(110, 110, 120);
    const QColor curLight(60, 90, 170), curDark(20, 35, 90), curRim(150, 180, 240);
    switch (id) {
    case PageCell: return CellIcon(tabLight, tabDark, tabRim);
    case PageSelectedCell: return CellIcon(curLight, curDark, curRim);
    // The page arrows sit in the right part of the field (x 18 to 30): the down arrow low in rows
    // 23 to 30, the up arrow high in rows 4 to 11.
    case PageArrowDown: return ArrowIcon(QPolygonF({QPointF(18, 23), QPointF(30, 23), QPointF(24, 30)}));
    case PageArrowUp: return ArrowIcon(QPolygonF({QPointF(18, 11), QPointF(30, 11), QPointF(24, 4)}));
    // The page and tab backgrounds are drawn with the same colours, so the two ids yield identical
    // tiles.
    case PageBackground: return Tile(QColor(40, 40, 48), QColor(10, 10, 14));
    case TabBackground: return Tile(QColor(40, 40, 48), QColor(10, 10, 14));
    case TabEnd: return TabEndIcon(tabLight, tabDark, tabRim);
    case TabMiddle: return TabMiddleIcon(tabLight, tabDark, tabRim);
    case CurrentTabEnd: return TabEndIcon(curLight, curDark, curRim);
    case CurrentTabMiddle: return TabMiddleIcon(curLight, curDark, curRim);
    case EmptyStrip: return EmptyStripIcon();
    case ArrowRight: return ArrowIcon(QPolygonF({QPointF(10, 6), QPointF(10, 26), QPointF(24, 16)}));
    case ArrowLeft: return ArrowIcon(QPolygonF({QPointF(22, 6), QPointF(22, 26), QPointF(8, 16)}));
    // An unknown id yields a null QImage, and Get caches that null image like any other.
    default: return QImage();
    }
}

}  // namespace

const QImage& TambourIcon::Get(int id)
{
    // Nothing is ever erased from this map and std::map does not move its elements on insert, so
    // every reference Get returns stays valid for the rest of the process.
    static std::map<int, QImage> icons;
    auto it = icons.find(id);
    if (it == icons.end())
        it = icons.emplace(id, Make(id)).first;
    return it->second;
}
