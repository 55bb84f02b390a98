#include "workstation/forms/FramePictureStyle.h"

#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

#include <algorithm>

namespace {

QString RectText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4|").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What a tab pane's look depends on.
QString KeyOf(const QStyleOptionTabWidgetFrame& pane)
{
    return QStringLiteral("%1x%2|%3|%4|%5|%6|%7|%8|")
               .arg(pane.rect.width())
               .arg(pane.rect.height())
               .arg(int(pane.state))
               .arg(int(pane.direction))
               .arg(pane.palette.cacheKey())
               .arg(pane.fontMetrics.height())
               .arg(pane.lineWidth)
               .arg(pane.midLineWidth) +
           QStringLiteral("%1|%2x%3|%4x%5|%6x%7|")
               .arg(int(pane.shape))
               .arg(pane.tabBarSize.width())
               .arg(pane.tabBarSize.height())
               .arg(pane.leftCornerWidgetSize.width())
               .arg(pane.leftCornerWidgetSize.height())
               .arg(pane.rightCornerWidgetSize.width())
               .arg(pane.rightCornerWidgetSize.height()) +
           RectText(pane.tabBarRect.translated(-pane.rect.topLeft())) +
           RectText(pane.selectedTabRect.translated(-pane.rect.topLeft()));
}

// The part of rect the painter can still paint: the window's clip for this paint
// (its paint engine's), and the painter's own, in the painter's coordinates.
QRect Paintable(const QPainter& painter, const QRect& rect)
{
    QRect area = rect;
    if (const QPaintEngine* engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty()) {
        bool invertible = false;
        const QTransform toLogical = painter.deviceTransform().inverted(&invertible);
        if (invertible)
            area &= toLogical.mapRect(engine->systemClip().boundingRect());
    }
    if (painter.hasClipping())
        area &= painter.clipBoundingRect().toAlignedRect();
    return area;
}

}  // namespace

FramePictureStyle::FramePictureStyle() : QProxyStyle(QApplication::style()->name()) {}

void FramePictureStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element == PE_FrameGroupBox && option->rect.height() > kStripRows) {
        // The border picture is stretched with smoothing, so a copy of it would
        // round its half-clear edges twice: it is drawn in bands instead.
        const QRect paintable = Paintable(*painter, option->rect);
        for (int top = option->rect.top(); top <= option->rect.bottom(); top += kBandRows) {
            if (top + kBandRows <= paintable.top() || top > paintable.bottom())
                continue;
            painter->save();
            painter->setClipRect(QRect(option->rect.left(), top, option->rect.width(), kBandRows), Qt::IntersectClip);
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            painter->restore();
        }
        return;
    }
    const auto* pane = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    if (element != PE_FrameTabWidget || !pane || option->rect.isEmpty() || !painter->transform().isIdentity()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QString key = KeyOf(*pane);
    auto it = std::find_if(m_frames.begin(), m_frames.end(), [&key](const auto& k) { return k.first == key; });
    if (it == m_frames.end()) {
        // The style's frame on a clear picture of the frame's size.
        QImage picture(option->rect.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QStyleOptionTabWidgetFrame at(*pane);
        at.rect.moveTopLeft(QPoint(0, 0));
        at.tabBarRect.translate(-pane->rect.topLeft());
        at.selectedTabRect.translate(-pane->rect.topLeft());
        {
            QPainter onPicture(&picture);
            QProxyStyle::drawPrimitive(element, &at, &onPicture, widget);
        }
        ++m_drawn;
        if (m_frames.size() >= kKept)
            m_frames.erase(m_frames.begin());
        m_frames.emplace_back(key, std::move(picture));
        it = m_frames.end() - 1;
    }
    // Copied in strips: a copy of many rows through a clip of several pieces would
    // go to the raster engine's thread pool again.
    const QImage& picture = it->second;
    const QRect paintable = Paintable(*painter, option->rect).translated(-option->rect.topLeft());
    for (int top = 0; top < picture.height(); top += kStripRows) {
        const QRect strip(0, top, picture.width(), std::min(kStripRows, picture.height() - top));
        if (!strip.intersects(paintable))
            continue;
        painter->drawImage(strip.translated(option->rect.topLeft()), picture, strip);
    }
}
