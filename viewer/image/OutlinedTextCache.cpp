#include "viewer/image/OutlinedTextCache.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QTextLayout>
#include <QThread>

#include <atomic>

namespace {

constexpr size_t kMostEntries = 512;

std::atomic<bool>& Enabled()
{
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

OutlinedTextCache* OutlinedTextCache::ForThisThread(const QPainter& painter)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!Enabled().load() || !qobject_cast<QGuiApplication*>(app) || QThread::currentThread() != app->thread())
        return nullptr;
    // Runs are placed in device pixels: only an untransformed painter laying
    // out left to right draws them where the text itself would go.
    if (painter.transform().type() > QTransform::TxTranslate || painter.layoutDirection() == Qt::RightToLeft ||
        !painter.device())
        return nullptr;
    // Never destroyed: the runs hold fonts that must not outlive the application.
    static auto* cache = new OutlinedTextCache;
    return cache;
}

void OutlinedTextCache::SetEnabled(bool on)
{
    Enabled() = on;
}

OutlinedTextCache::Entry& OutlinedTextCache::Find(const QString& key, QPainter& painter, const QString& text,
                                                  const QRect* box, int flags)
{
    auto found = m_entries.find(key);
    if (found != m_entries.end())
        return found->second;
    if (m_entries.size() >= kMostEntries)
        m_entries.clear();
    Entry entry;
    QTextLayout layout(text, painter.font(), painter.device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    entry.runs = layout.glyphRuns();
    // The area the text covers, relative to the box's top-left or the point.
    QRectF area;
    if (box) {
        // The layout's top-left goes where drawText puts the text's bounds.
        area = painter.boundingRect(QRectF(0, 0, box->width(), box->height()), flags, text);
        entry.origin = area.topLeft();
    } else if (line.isValid()) {
        entry.origin = QPointF(0, -line.ascent());  // the point is on the baseline
        area = QRectF(0, -line.ascent(), line.naturalTextWidth(), line.height());
    }
    // The text itself and its runs, outlined, on a scratch picture of the
    // device's resolution with a ramp under them: the runs are used only where
    // they give the same pixels (glyphs that overlap at tiny sizes can be
    // blended in another order).
    const int pad = painter.font().pixelSize() > 0 ? painter.font().pixelSize() + 4 : 64;
    const QRect scratchArea = area.toAlignedRect().adjusted(-pad, -pad, pad, pad);
    QImage direct(scratchArea.size(), QImage::Format_RGB32);
    if (!direct.isNull() && line.isValid()) {
        direct.setDotsPerMeterX(int(painter.device()->logicalDpiX() / 0.0254 + 0.5));
        direct.setDotsPerMeterY(int(painter.device()->logicalDpiY() / 0.0254 + 0.5));
        for (int y = 0; y < direct.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(direct.scanLine(y));
            for (int x = 0; x < direct.width(); ++x) {
                const int v = (x * 7 + y * 3) % 256;
                row[x] = qRgb(v, (v * 3) % 256, 255 - v);
            }
        }
        QImage fromRuns = direct;
        const QPoint shift = -scratchArea.topLeft();
        const QPoint steps[] = {QPoint(0, -1), QPoint(0, 1), QPoint(-1, 0), QPoint(1, 0), QPoint(0, 0)};
        {
            QPainter own(&direct);
            own.setFont(painter.font());
            for (const QPoint step : steps) {
                own.setPen(step.isNull() ? QColor(255, 255, 255) : QColor(0, 0, 0));
                if (box)
                    own.drawText(QRect(shift + step, box->size()), flags, text);
                else
                    own.drawText(QPointF(shift + step), text);
            }
        }
        {
            QPainter own(&fromRuns);
            own.setFont(painter.font());
            for (const QPoint step : steps) {
                own.setPen(step.isNull() ? QColor(255, 255, 255) : QColor(0, 0, 0));
                for (const QGlyphRun& run : entry.runs) own.drawGlyphRun(QPointF(shift + step) + entry.origin, run);
            }
        }
        entry.exact = direct == fromRuns;
    }
    return m_entries.emplace(key, std::move(entry)).first->second;
}

const QList<QGlyphRun>* OutlinedTextCache::InBox(QPainter& painter, const QString& text, const QRect& box, int flags,
                                                 QPointF& origin)
{
    const QString key = QStringLiteral("B%1:%2:%3:%4:%5\n")
                            .arg(flags)
                            .arg(box.width())
                            .arg(box.height())
                            .arg(painter.device()->logicalDpiY())
                            .arg(painter.font().key()) +
                        text;
    Entry& entry = Find(key, painter, text, &box, flags);
    origin = entry.origin;
    return entry.exact ? &entry.runs : nullptr;
}

const QList<QGlyphRun>* OutlinedTextCache::AtPoint(QPainter& painter, const QString& text, QPointF& origin)
{
    const QString key =
        QStringLiteral("P%1:%2\n").arg(painter.device()->logicalDpiY()).arg(painter.font().key()) + text;
    Entry& entry = Find(key, painter, text, nullptr, 0);
    origin = entry.origin;
    return entry.exact ? &entry.runs : nullptr;
}

size_t OutlinedTextCache::ExactSize() const
{
    size_t n = 0;
    for (const auto& [key, entry] : m_entries)
        n += entry.exact;
    return n;
}
