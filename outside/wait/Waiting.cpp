#include "outside/wait/Waiting.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

Waiting::Waiting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Waiting"));
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_phase = (m_phase + 1) % kDots;
        update();
    });
}

void Waiting::StartWait()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void Waiting::StopWait()
{
    m_timer.stop();
    update();
}

void Waiting::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = std::min(width(), height()) / 2.0 - 5;
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * std::numbers::pi * i / kDots;
        // The dot at the phase is darkest; the others fade behind it.
        const int behind = (m_phase - i + kDots) % kDots;
        const int shade = IsWaiting() ? std::min(220, 40 + behind * 15) : 200;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(shade, shade, 255));
        painter.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), 3.5, 3.5);
    }
}
