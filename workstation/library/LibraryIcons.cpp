/*
 * Paints the library tree's 16×16 icons with QPainter and hands them out by image index. Each
 * QIcon is cached in a function-local map, so an index is painted only the first time it is asked
 * for. Draw picks the shape from the image: a cabinet for either root, a folder for folders, a
 * page for leaves. Where an image has an open and a closed form, the open one is drawn open.
 * Colours tell the template library from the standard-report one, and an unknown index gets a
 * grey-lined page.
 */
#include "workstation/library/LibraryIcons.h"

#include "workstation/library/LibraryTree.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <map>

namespace {

// Every picture is kSize by kSize pixels on a transparent fill.
constexpr int kSize = 16;

// A folder: the back with its tab, and a front that lies flat (closed) or tilts
// open.
QPixmap Folder(QColor colour, bool open)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(170));
    p.setBrush(colour.darker(115));
    // The back panel, with the tab raised between x 1 and 6 and the body starting at y 5.
    p.drawPolygon(QPolygonF({{1, 3}, {6, 3}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1, 13.5}}));
    p.setBrush(colour);
    // The open front is a slanted quad, shifted right at its top edge, that exposes the back. The
    // closed front is a rectangle over the lower part.
    if (open)
        p.drawPolygon(QPolygonF({{3.5, 7}, {15.5, 7}, {13, 13.5}, {1, 13.5}}));
    else
        p.drawRect(QRectF(1, 6.5, 13.5, 7));
    return picture;
}

// A root: a cabinet with a drawer pulled out when open.
QPixmap Cabinet(QColor colour, bool open)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(colour.darker(180));
    p.setBrush(colour);
    // The cabinet body with a divider across its middle at y 8.
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
    p.setBrush(Qt::white);
    // The open drawer is a white bar wider than the body, over the upper half. The handle on the
    // lower half is drawn in both states.
    if (open)
        p.drawRect(QRectF(0.5, 3, 15, 4));
    p.drawRect(QRectF(6.5, 10, 3, 1.5));
    return picture;
}

// A page with text lines in the library's colour.
QPixmap Page(QColor lines)
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 0.5, 11, 15));
    p.setPen(lines);
    // Three text lines, at y 4, 7 and 10; the next step, 13, is past 12.
    for (int y = 4; y <= 12; y += 3)
        p.drawLine(4, y, 12, y);
    return picture;
}

QPixmap Draw(int image)
{
    const QColor templates(70, 120, 210);
    const QColor reports(60, 160, 90);
    const QColor templateFolder(240, 200, 80);
    const QColor reportFolder(235, 150, 70);
    switch (image) {
    case LibraryTree::kTemplateRoot: return Cabinet(templates, false);
    case LibraryTree::kTemplateRootOpen: return Cabinet(templates, true);
    case LibraryTree::kTemplateFolder: return Folder(templateFolder, false);
    case LibraryTree::kTemplateFolderOpen: return Folder(templateFolder, true);
    case LibraryTree::kReportRoot: return Cabinet(reports, false);
    case LibraryTree::kReportRootOpen: return Cabinet(reports, true);
    case LibraryTree::kReportFolder: return Folder(reportFolder, false);
    case LibraryTree::kReportFolderOpen: return Folder(reportFolder, true);
    case LibraryTree::kTemplate: return Page(templates);
    case LibraryTree::kStandardReport: return Page(QColor(200, 60, 60));
    // Any index not listed here, known leaf or not, gets a page with grey lines.
    default: return Page(QColor(150, 150, 150));
    }
}

}  // namespace

QIcon LibraryIcon(int image)
{
    // The cache is a plain static map with no locking, so calls belong on the UI thread.
    static std::map<int, QIcon> icons;
    auto it = icons.find(image);
    if (it == icons.end())
        it = icons.emplace(image, QIcon(Draw(image))).first;
    return it->second;
}
