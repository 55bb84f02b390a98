/*
 * Draws the tab widget's pane frame through the underlying style once into a transparent picture,
 * keyed by everything its look depends on, and paints every later frame with the same key by
 * copying that picture in strips. Frames of other primitives, empty frames and frames painted
 * under a transform go straight to the style underneath. m_drawn counts the pictures actually
 * rendered.
 */
#include "workstation/desk/TabFrameStyle.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

#include <algorithm>

namespace {

// What the frame's look depends on.
QString KeyOf(const QStyleOptionTabWidgetFrame& frame)
{
    auto rect = [](const QRect& r) { return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    // The frame's position is not in the key, so frames of one size and state at different places
    // share a picture; lineWidth * 1000 + midLineWidth packs both widths into one number, so 1 and
    // 0 give 1000.
    return QStringLiteral("%1x%2|%3|%4|%5|%6|%7|%8x%9|")
               .arg(frame.rect.width())
               .arg(frame.rect.height())
               .arg(int(frame.state))
               .arg(int(frame.direction))
               .arg(frame.palette.cacheKey())
               .arg(int(frame.shape))
               .arg(frame.lineWidth * 1000 + frame.midLineWidth)
               .arg(frame.tabBarSize.width())
               .arg(frame.tabBarSize.height()) +
           rect(frame.tabBarRect) + QLatin1Char('|') + rect(frame.selectedTabRect) + QLatin1Char('|') +
           QStringLiteral("%1x%2|%3x%4")
               .arg(frame.leftCornerWidgetSize.width())
               .arg(frame.leftCornerWidgetSize.height())
               .arg(frame.rightCornerWidgetSize.width())
               .arg(frame.rightCornerWidgetSize.height());
}

}  // namespace

TabFrameStyle::TabFrameStyle() : QProxyStyle(QApplication::style()->name()) {}

void TabFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    // A copy of pixels at the frame's coordinates matches the style's drawing only when the
    // painter maps them one to one.
    if (element != PE_FrameTabWidget || !frame || frame->rect.isEmpty() || !painter->transform().isIdentity()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QString key = KeyOf(*frame);
    auto it = std::find_if(m_frames.begin(), m_frames.end(), [&key](const auto& kept) { return kept.first == key; });
    if (it == m_frames.end()) {
        // The style's frame on a clear picture of the frame's size.
        QImage picture(frame->rect.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QStyleOptionTabWidgetFrame at(*frame);
        at.rect.moveTopLeft(QPoint(0, 0));
        // The tab bar and selected tab rectangles move with the frame so they keep their place
        // relative to it on the picture.
        at.tabBarRect.translate(-frame->rect.topLeft());
        at.selectedTabRect.translate(-frame->rect.topLeft());
        {
            // The scope ends this painter before the picture is moved into m_frames.
            QPainter onPicture(&picture);
            QProxyStyle::drawPrimitive(element, &at, &onPicture, widget);
        }
        ++m_drawn;
        // Newest last, so erasing the first entry drops the oldest.
        if (m_frames.size() >= kKept)
            m_frames.erase(m_frames.begin());
        m_frames.emplace_back(key, std::move(picture));
        it = m_frames.end() - 1;
    }
    // Copied in strips: a copy of many rows through a clip of several pieces would
    // go to the raster engine's thread pool again.
    const QImage& picture = it->second;
    for (int top = 0; top < picture.height(); top += kStripRows) {
        // The last strip is shorter: a picture 40 rows high gives strips of 16, 16 and 8 rows.
        const QRect strip(0, top, picture.width(), std::min(kStripRows, picture.height() - top));
        painter->drawImage(strip.translated(frame->rect.topLeft()), picture, strip);
    }
}
