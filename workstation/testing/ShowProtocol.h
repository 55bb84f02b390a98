#pragma once
// The show programs' side of the window tests' line protocol (the python side is
// scripts/testing/xvfb_screen.py): "rect NAME X Y W H" names a widget's place on
// the screen, "shot NAME" asks for a picture and blocks until the test answers
// with a line once it has taken it. Settle lets the event loop paint meanwhile.

#include <QtCore/QElapsedTimer>
#include <QtCore/QPoint>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <iostream>
#include <string>

namespace show_protocol {

// Serves events for ms milliseconds.
inline void Settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline void Rect(const char* name, const QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    std::printf("rect %s %d %d %d %d\n", name, at.x(), at.y(), widget->width(), widget->height());
}

inline void Shot(const char* name)
{
    std::printf("shot %s\n", name);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace show_protocol
