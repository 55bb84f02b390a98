#pragma once
// Laid-out glyph runs of the overlay's outlined texts, kept between redraws: a
// text is shaped once per font, device resolution and placement, then its five
// outline and face passes are drawn from the runs. When a text is first seen its
// runs are drawn beside the text itself on a scratch picture; runs that do not
// give the very same pixels are not used (the text is drawn directly). User-
// interface thread only (other threads get no cache and draw the text itself);
// a full cache is emptied, never grown past its size.

#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <unordered_map>

class QPainter;
class QRect;

class OutlinedTextCache {
public:
    // The user-interface thread's cache, or null on any other thread, without
    // a QGuiApplication, for a transformed or right-to-left painter, or while
    // turned off.
    static OutlinedTextCache* ForThisThread(const QPainter& painter);
    // Turns the cache off (texts are drawn directly) or on; on by default.
    static void SetEnabled(bool on);

    // The runs of `text` aligned in `box` by Qt alignment flags as
    // QPainter::drawText(QRect, flags, text) places them, and where to draw
    // them: the box's top-left plus `origin`. Null: draw the text itself.
    const QList<QGlyphRun>* InBox(QPainter& painter, const QString& text, const QRect& box, int flags,
                                  QPointF& origin);
    // The runs of `text` as QPainter::drawText(point, text) places them, drawn
    // at the point plus `origin`. Null: draw the text itself.
    const QList<QGlyphRun>* AtPoint(QPainter& painter, const QString& text, QPointF& origin);

    // Texts kept, and those among them drawn from their runs.
    size_t Size() const { return m_entries.size(); }
    size_t ExactSize() const;

private:
    struct Entry {
        QList<QGlyphRun> runs;
        QPointF origin;
        bool exact = false;  // the runs gave the text's own pixels
    };
    Entry& Find(const QString& key, QPainter& painter, const QString& text, const QRect* box, int flags);

    std::unordered_map<QString, Entry> m_entries;
};
