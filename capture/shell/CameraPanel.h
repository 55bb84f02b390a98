#pragma once
// The camera panel (dialog 203): a black child of the camera shell control that
// holds the live video window, follows the control's size, passes left-button
// presses, releases and moves inside the window on to it (dragging) and turns
// right-button presses and releases into the control's left-button click. Owns
// the live video window. User-interface thread only.

#include "capture/shell/LiveVideoWindow.h"

#include <QtWidgets/QWidget>

#include <functional>

class CameraPanel : public QWidget {
public:
    using ClickSink = std::function<void(bool press, const QPoint& at)>;

    explicit CameraPanel(QWidget* control);

    LiveVideoWindow* Window() const { return m_window; }
    // Right-button presses and releases reach the control through this sink.
    void SetClickSink(ClickSink sink) { m_click = std::move(sink); }
    // Sizes the panel to the control and lays the window out.
    void FollowControl();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LiveVideoWindow* m_window;  // child
    ClickSink m_click;
};
