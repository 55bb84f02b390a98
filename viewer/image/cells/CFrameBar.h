#pragma once
// The frame tool bar of a multi-frame image's cell: six 10 × 7 buttons (first,
// previous, play backward, play forward, next, last) that hand their command
// (32768..32773) to the cell. 103 × 16 pixels. User-interface thread only.

#include <QWidget>

#include <functional>

class CFrameBar : public QWidget {
public:
    static constexpr int kWidth = 103;
    static constexpr int kHeight = 16;

    CFrameBar(QWidget* parent, std::function<void(int)> command);
    // The button's command under a point of the bar, or 0.
    int CommandAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(int)> m_command;
};
