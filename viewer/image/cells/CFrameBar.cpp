/*
 * Draws a grey strip of six arrow buttons and turns a mouse press into the command of the button
 * under it, passing that command to the function given at construction. CommandAt and paintEvent
 * share one layout: slot n covers x from n × kSlot to n × kSlot + 16 and carries command
 * kFirstCommand + n. Both therefore depend on the six frame commands being consecutive ids that
 * start at ID_FRAME_FIRST, in the order the switch in paintEvent draws them.
 */
#include "viewer/image/cells/CFrameBar.h"

#include "viewer/image/cells/CImageCell.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace {
// Buttons are 16 pixels apart, each a 10 × 7 picture centred in its slot.
constexpr int kSlot = 17;
constexpr int kFirstCommand = ID_FRAME_FIRST;
}  // namespace

CFrameBar::CFrameBar(QWidget* parent, std::function<void(int)> command)
    : QWidget(parent), m_command(std::move(command)) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The bar's clicks are its own: none goes on to the cell under it.
    setAttribute(Qt::WA_NoMousePropagation);
}

// Integer division picks the slot. For example, x = 40 gives slot 2, which is ID_FRAME_FIRST + 2,
// while x = 102 gives slot 6, which has no button and returns 0. A point left of, above or below
// the bar also gives 0.
int CFrameBar::CommandAt(QPoint point) const {
    if (point.x() < 0 || point.y() < 0 || point.y() >= kHeight) return 0;
    const int slot = point.x() / kSlot;
    return slot < 6 ? kFirstCommand + slot : 0;
}

// The bar is opaque, so the whole rectangle is filled before the buttons are drawn. Each 10 × 7
// picture starts (17 − 10) / 2 = 3 pixels into its slot and (16 − 7) / 2 = 4 pixels down. The left
// triangle's tip is at x + 3 and the right one's at x + 6. The play buttons draw their triangle
// twice, 3 pixels apart.
void CFrameBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int slot = 0; slot < 6; ++slot) {
        const int x = slot * kSlot + (kSlot - 10) / 2, y = (kHeight - 7) / 2;
        QPolygon left({QPoint(x + 9, y), QPoint(x + 9, y + 6), QPoint(x + 3, y + 3)});
        QPolygon right({QPoint(x, y), QPoint(x, y + 6), QPoint(x + 6, y + 3)});
        switch (kFirstCommand + slot) {
        case ID_FRAME_FIRST: painter.drawRect(x, y, 2, 7); painter.drawPolygon(left); break;
        case ID_FRAME_PREV: painter.drawPolygon(left); break;
        case ID_PLAY_BACKWARD: painter.drawPolygon(left); painter.drawPolygon(left.translated(-3, 0)); break;
        case ID_PLAY_FORWARD: painter.drawPolygon(right); painter.drawPolygon(right.translated(3, 0)); break;
        case ID_FRAME_NEXT: painter.drawPolygon(right); break;
        case ID_FRAME_LAST: painter.drawPolygon(right); painter.drawRect(x + 8, y, 2, 7); break;
        }
    }
}

// A press outside every button, or on a bar built without a function, does nothing.
void CFrameBar::mousePressEvent(QMouseEvent* event) {
    const int command = CommandAt(event->position().toPoint());
    if (command != 0 && m_command) m_command(command);
}
