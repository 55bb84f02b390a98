/*
 * Runs the time-of-day label: a one-second timer, owned by the label, drives Tick, which rewrites
 * the text from the current local time.
 */
#include "capture/tools/clocks/CaptureClock.h"

#include <QtCore/QTime>
#include <QtCore/QTimer>

namespace grapnel {

CaptureClock::CaptureClock(QWidget* parent) : QLabel(QStringLiteral("00:00:00"), parent), m_timer(new QTimer(this))
{
    setObjectName("1035");
    connect(m_timer, &QTimer::timeout, this, &CaptureClock::Tick);
}

void CaptureClock::Start() { m_timer->start(1000); }

void CaptureClock::Tick()
{
    const QTime now = QTime::currentTime();
    setText(QString::asprintf("%02d:%02d:%02d", now.hour(), now.minute(), now.second()));
}

}  // namespace grapnel
