/*
 * Paints one page of a report document by walking its object tree recursively. DrawPage scales and
 * clips the painter so one unit equals one page unit, then hands the root region to DrawObject.
 * DrawObject paints an object's own content, then its border, then its children, and finally the
 * selection frame on top of them. Fonts are sized in page units from point sizes. Picture previews
 * are rebuilt from stored bytes through a platform DIB block unless the caller's drawPicture hook
 * draws them first.
 */
#include "outside/report_controls/folium/ReportRenderer.h"

#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <cstring>

namespace folium {

namespace {

// 25.4 mm equals 72 points, so one point is about 3.53 tenths of a millimetre; 10 pt becomes a
// pixel size of 35.
constexpr double kUnitsPerPoint = 254.0 / 72.0;  // tenths of a millimetre per point

QColor FromColourRef(std::uint32_t colour)
{
    // The low byte is red, the middle byte green and the high byte blue, so 0x0000FF gives red
    // 255.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

Qt::Alignment Alignment(int align)
{
    // Any value other than 1 or 2 draws left aligned.
    switch (align) {
    case 1: return Qt::AlignHCenter | Qt::AlignTop;
    case 2: return Qt::AlignRight | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
    }
}

void DrawObject(QPainter& p, const ReportDocument& doc, const ReportObject& o, const RenderOptions& options)
{
    const QRectF box(o.rect);
    switch (o.kind) {
    case ObjectKind::Region:
        if (options.design) {
            // A cosmetic pen of width 0 draws one device pixel wide at any zoom.
            QPen outline(QColor(120, 150, 200), 0, Qt::DashLine);
            outline.setCosmetic(true);
            p.setPen(outline);
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
        }
        break;
    case ObjectKind::Variable:
    case ObjectKind::Text: {
        const QString& shown = o.kind == ObjectKind::Text ? o.text : o.value;
        // In design mode an empty variable shows its name in brackets, in grey, without clipping,
        // so the field can still be found on screen.
        if (options.design && o.kind == ObjectKind::Variable && shown.isEmpty()) {
            p.setPen(QColor(150, 150, 150));
            p.setFont(ReportRenderer::ObjectFont(doc, o));
            p.drawText(box, Alignment(o.align), "[" + o.name + "]");
            break;
        }
        // save and restore keep this object's clip rectangle from cutting off its siblings and
        // children.
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        p.setPen(FromColourRef(o.colour));
        p.setFont(ReportRenderer::ObjectFont(doc, o));
        p.drawText(box, Alignment(o.align) | Qt::TextWordWrap, shown);
        p.restore();
        break;
    }
    case ObjectKind::Picture: {
        // A hook that returns true has drawn the picture, so the preview is skipped.
        if (options.drawPicture && options.drawPicture(p, o, box))
            break;
        const QImage image = ReportRenderer::PreviewImage(o);
        if (!image.isNull()) {
            // Worked example: a 200x100 image in a 600x600 box becomes 600x300, centred vertically
            // in the box.
            QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(box.center());
            p.drawImage(target, image);
        } else if (options.design) {
            p.fillRect(box, QColor(235, 235, 235));
        }
        break;
    }
    }
    if (o.border) {
        // The width of 3 is in page units and scales with the page. Only regions use their own
        // colour; borders on other kinds are always black.
        QPen pen(FromColourRef(o.kind == ObjectKind::Region ? o.colour : 0), 3);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
    for (const auto& child : o.children)
        DrawObject(p, doc, *child, options);
    // This frame is drawn after the children so they cannot cover it.
    if (options.design && o.id == options.selectedId) {
        QPen frame(QColor(220, 40, 40), 2, Qt::SolidLine);
        frame.setCosmetic(true);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
}

}  // namespace

QFont ReportRenderer::ObjectFont(const ReportDocument& doc, const ReportObject& o)
{
    ReportFont font{QString::fromUtf8("WenQuanYi Micro Hei"), 10};
    // A font index out of range falls back to the document's first font, and an empty table uses
    // the built-in default face at 10 pt.
    if (o.font >= 0 && o.font < static_cast<int>(doc.fonts.size()))
        font = doc.fonts[o.font];
    else if (!doc.fonts.empty())
        font = doc.fonts.front();
    QFont qfont(font.face);
    // The pixel size is in page units, because DrawPage scales the painter; it never goes below 1.
    qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size * kUnitsPerPoint))));
    return qfont;
}

QImage ReportRenderer::PreviewImage(const ReportObject& picture)
{
    if (picture.preview.empty())
        return {};
    // The preview bytes are copied into a freshly allocated global block, converted, and the block
    // is freed again before returning.
    platform::HandleTable& table = platform::HandleTable::Instance();
    const platform::Handle block = platform::GlobalMemory::Alloc(
        picture.preview.size(), false, nullptr, platform::HandleKind::Dib, table);
    if (!block)
        return {};
    {
        // The lock lives only in this block, so it is released before the conversion reads the
        // same handle.
        platform::LockedMemory memory = platform::GlobalMemory::Lock(block, table);
        if (memory)
            std::memcpy(memory.Data(), picture.preview.data(), picture.preview.size());
    }
    QImage image = platform::DibImage::ToQImage(block, table);
    platform::GlobalMemory::Free(block, table);
    return image;
}

void ReportRenderer::DrawPage(QPainter& painter, const ReportDocument& doc, int index,
                              const QRectF& target, const RenderOptions& options)
{
    // An index out of range draws nothing and leaves the painter untouched.
    if (index < 0 || index >= static_cast<int>(doc.pages.size()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(target.topLeft());
    // Scales page units to the target. A 2100-wide page drawn into a 210-pixel target uses a
    // factor of 0.1.
    painter.scale(target.width() / doc.pageWidth, target.height() / doc.pageHeight);
    painter.setClipRect(QRectF(0, 0, doc.pageWidth, doc.pageHeight), Qt::IntersectClip);
    DrawObject(painter, doc, *doc.pages[index], options);
    painter.restore();
}

}  // namespace folium
