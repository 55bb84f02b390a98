/*
 * Paints a black panel over the whole camera shell control and keeps the live video window inside
 * it. Mouse input is split by button: right-button presses and releases go to the click sink with
 * the panel point. Left-button presses inside the window, and moves, go to the window's drag calls
 * as points relative to the window's top left corner.
 */
#include "capture/shell/CameraPanel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

CameraPanel::CameraPanel(QWidget* control) : QWidget(control), m_window(new LiveVideoWindow(this))
{
    setObjectName("CameraPanel");
    // paintEvent fills the whole rectangle, so Qt need not erase the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, so every move reaching
    // mouseMoveEvent is part of a press.
    setMouseTracking(false);
    FollowControl();
    show();
}

void CameraPanel::FollowControl()
{
    if (parentWidget() != nullptr)
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
    m_window->Layout();
}

void CameraPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CameraPanel::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (m_click)
            m_click(true, at);
    } else if (event->button() == Qt::LeftButton && m_window->geometry().contains(at)) {
        // Window-relative: a press at (130, 90) on a window at (100, 60) passes (30, 30).
        m_window->DragPress(at - m_window->pos());
    }
}

void CameraPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The held left button keeps a drag going after the pointer leaves the window's rectangle.
    if (m_window->geometry().contains(at) || (event->buttons() & Qt::LeftButton))
        m_window->DragMove(at - m_window->pos());
}

void CameraPanel::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (m_click)
            m_click(false, at);
    } else if (event->button() == Qt::LeftButton) {
        m_window->DragRelease();
    }
}
