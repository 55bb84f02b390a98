/*
 * Splits a watched widget's paint event into several paint events of at most kBandRows rows each.
 * Each band narrows the raster engine's system clip and is sent to the widget, then the window's
 * clip is restored. m_inBand lets those band events through unsplit. Any case that cannot be
 * narrowed returns false so the widget paints as usual.
 */
#include "workstation/desk/BandedPainting.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPaintEngine>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

void BandedPainting::Watch(QWidget* widget)
{
    if (widget)
        widget->installEventFilter(this);
}

bool BandedPainting::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint || m_inBand || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QRegion region = static_cast<QPaintEvent*>(event)->region();
    const QRect bounds = region.boundingRect();
    // A region of at most kBandRows rows is already one band: a height of 64 paints as usual,
    // while 65 gives a band of 64 rows and a band of 1.
    if (bounds.height() <= kBandRows || widget->devicePixelRatioF() != 1.0)
        return false;
    // The engine the widget's own painter will draw with, and the clip the window
    // set on it for this paint: the event's region where the widget lies.
    QPaintEngine* engine = nullptr;
    {
        // A painter opened on the widget during its paint event reaches the engine the widget's
        // own painter will use; it ends at the closing brace so the widget can open its own.
        QPainter probe(widget);
        engine = probe.isActive() ? probe.paintEngine() : nullptr;
    }
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const QRegion windowClip = engine->systemClip();
    // The clip is in the window's coordinates and the region in the widget's; offset maps one onto
    // the other.
    const QPoint offset = windowClip.boundingRect().topLeft() - bounds.topLeft();
    if (windowClip != region.translated(offset))
        return false;
    m_inBand = true;
    // Bounds from 0 to 199 give bands starting at 0, 64, 128 and 192, the last one 8 rows high.
    for (int top = bounds.top(); top <= bounds.bottom(); top += kBandRows) {
        const QRegion band = region & QRect(bounds.left(), top, bounds.width(), kBandRows);
        if (band.isEmpty())
            continue;
        engine->setSystemClip(band.translated(offset));
        QPaintEvent bandEvent(band);
        QCoreApplication::sendEvent(widget, &bandEvent);
    }
    engine->setSystemClip(windowClip);
    m_inBand = false;
    // The original event is consumed, so the widget does not paint whole a second time.
    return true;
}
