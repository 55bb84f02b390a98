/*
 * Provides a widget that draws a ring of kDots dots. A timer moves the darkest dot one place per
 * tick and repaints. The dispatch table exposes StartWait and StopWait as methods 1 and 2 and
 * declares no events. TolvaneModule registers the class under its identifiers so a registry can
 * create it by ProgID.
 */
#include "outside/wait/Waiting.h"

#include "platform/automation/DispatchTableBuilder.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

Waiting::Waiting(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Waiting"));
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps after the last dot, e.g. phase 11 goes back to 0.
        m_phase = (m_phase + 1) % kDots;
        update();
    });
}

const platform::DispatchTable& Waiting::Dispatch()
{
    static const platform::DispatchTable table = platform::DispatchTableBuilder<Waiting>()
                                                     .Method(1, "StartWait", &Waiting::StartWait)
                                                     .Method(2, "StopWait", &Waiting::StopWait)
                                                     .Build();
    return table;
}

const platform::EventSet& Waiting::EventDecls()
{
    static const platform::EventSet events;
    return events;
}

platform::ServerModule& TolvaneModule()
{
    static platform::ServerModule module(
        {"TOLVANE", "TOLVANELib", platform::Guid::FromString("{6F1C2A70-5B7E-4C1D-9A2E-3D4B5C6E7F04}"), "1.0"},
        {platform::ControlClass::Of<Waiting>(platform::Guid::FromString("{6F1C2A71-5B7E-4C1D-9A2E-3D4B5C6E7F04}"),
                                             "TOLVANE.Waiting.1", "Waiting Control")});
    return module;
}

void Waiting::StartWait()
{
    // Leaves a running timer alone, so repeated calls do not restart its interval.
    if (!m_timer.isActive())
        m_timer.start();
}

void Waiting::StopWait()
{
    m_timer.stop();
    // Repaints at once so the ring shows its idle shade without waiting for a tick.
    update();
}

void Waiting::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A 48×48 widget gives a radius of 19, leaving room for the dot's 3.5 radius inside the edge.
    const double radius = std::min(width(), height()) / 2.0 - 5;
    for (int i = 0; i < kDots; ++i) {
        const double angle = 2 * std::numbers::pi * i / kDots;
        // The dot at the phase is darkest; the others fade behind it.
        const int behind = (m_phase - i + kDots) % kDots;
        // Darkness grows with distance behind the phase: 0 behind gives 40, 11 behind gives 205.
        // When idle every dot is 200.
        const int shade = IsWaiting() ? std::min(220, 40 + behind * 15) : 200;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(shade, shade, 255));
        painter.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), 3.5, 3.5);
    }
}
