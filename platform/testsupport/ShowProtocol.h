#pragma once
// The show programs' side of the window tests' line protocol (the python side is
// scripts/testing/xvfb_screen.py): "rect NAME X Y W H" names a widget's place on
// the screen, "shot NAME" asks for a picture and blocks until the test answers
// with a line once it has taken it. Settle serves events until what is to be
// shown is on the screen.

#include "platform/loop/PumpingWait.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QPoint>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>

namespace show_protocol {

namespace detail {

// Counts the paints of each window (a paint of any widget in it) while it lives.
class PaintCount : public QObject {
public:
    PaintCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Of(const QWidget* window) const
    {
        const auto found = m_counts.find(window);
        return found == m_counts.end() ? 0 : found->second;
    }
    int Total() const { return m_total; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            ++m_counts[static_cast<QWidget*>(object)->window()];
            ++m_total;
        }
        return false;
    }

private:
    std::map<const QWidget*, int> m_counts;
    int m_total = 0;
};

}  // namespace detail

// Serves events until each widget of `shown` is visible on an exposed window that
// painted after the call (each of those windows is asked to repaint), then until a
// round trip with the window system, and every event it brought or posted, paint
// nothing more: the rects printed next are where the widgets are, and the screen
// shows them.
// A minute at most (a loaded machine paints late); false, and a line on the error
// stream, when that was not enough.
inline bool Settle(std::initializer_list<QWidget*> shown)
{
    constexpr std::chrono::seconds kBound{60};
    QElapsedTimer clock;
    clock.start();
    detail::PaintCount paints;
    for (QWidget* widget : shown)
        widget->window()->update();
    const auto painted = [&] {
        for (QWidget* widget : shown) {
            const QWindow* window = widget->window()->windowHandle();
            if (!widget->isVisible() || !window || !window->isExposed() || paints.Of(widget->window()) == 0)
                return false;
        }
        return true;
    };
    bool settled = platform::PumpUntil(painted, kBound);
    // What the window system sends after the first paint (the activation of a
    // window it mapped, say) is handled here, repaints and all: the program
    // paints nothing more once it waits for the test's answer.
    while (settled) {
        const int before = paints.Total();
        QGuiApplication::sync();
        QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
        for (int round = 0; round < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
        }
        if (paints.Total() == before)
            break;
        settled = clock.elapsed() < std::chrono::milliseconds(kBound).count();
    }
    if (!settled)
        std::fprintf(stderr, "Settle: not shown and painted within %lld s\n",
                     static_cast<long long>(kBound.count()));
    return settled;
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
