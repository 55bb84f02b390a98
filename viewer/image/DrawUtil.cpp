/*
 * Shared drawing helpers for the overlay: colour conversion, rounded integer scaling,
 * aspect-fitting a rectangle, the lazily made overlay font, outlined text, the length ruler and
 * the orientation label. Outlined text takes glyph runs from OutlinedTextCache when the text is a
 * plain one-line left-to-right string and the cache has them, and otherwise draws the text five
 * times through QPainter. Both paths draw the four one-pixel outline offsets in OutlineColor and
 * then the face in the caller's pen. ComputeRuler only computes a layout, and DrawRuler only draws
 * one, so callers can check for nullopt before drawing.
 */
#include "viewer/image/DrawUtil.h"

#include "viewer/image/OutlinedTextCache.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>

#include <climits>
#include <cmath>

ColorRef OverlayTextColor = 0x00FFFFFF;
ColorRef OutlineColor = 0;
int OverlayBaseFontHeight = 24;
int OverlayLineHeight = 32;

namespace {
// The face the overlay texts are designed for; a CJK face with Chinese glyphs.
const char* const kOverlayFace = "宋体";
}  // namespace

// The low byte is red, so 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
QColor ToQColor(ColorRef colour) {
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// A negative divisor has its sign moved onto the product, so rounding always works with a positive
// divisor. For example, 7×1/2 gives (7+1)/2 = 4 and −7×1/2 gives (−7−1)/2 = −4.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t product = int64_t(a) * int64_t(b);
    int64_t divisor = c;
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    int64_t result = product >= 0 ? (product + divisor / 2) / divisor
                                  : (product - divisor / 2) / divisor;
    // The range is symmetric, so a result of INT_MIN is also rejected.
    if (result > INT_MAX || result < -INT_MAX) return -1;
    return int(result);
}

// Widths and heights here count right and bottom inclusively, one more than Rect::Width and
// Rect::Height.
void FitRect(Rect& rect, int width, int height, bool centreIfFits) {
    const int rw = rect.right - rect.left + 1;
    const int rh = rect.bottom - rect.top + 1;
    // A picture with no area leaves the rectangle unchanged, and returning before MulDiv means it
    // is never called with a zero divisor.
    if (width <= 0 || height <= 0) return;
    // Centring unscaled needs the picture to be strictly smaller in both directions; equal sizes
    // fall through to the aspect fit.
    if (width < rw && height < rh && centreIfFits) {
        rect.left += (rect.right - rect.left - width + 1) / 2;
        rect.right = rect.left + width - 1;
        rect.top += (rect.bottom - rect.top - height + 1) / 2;
        rect.bottom = rect.top + height - 1;
        return;
    }
    // hh is the picture's height at the full width. Example: a 100 × 50 rectangle and a 200 × 50
    // picture give hh = 25 and d = (49 − 25 + 1)/2 = 12, leaving rows 12..37. When hh does not
    // fit, the width at full height is trimmed instead.
    const int hh = MulDiv(rw, height, width);
    if (hh <= rh) {
        const int d = (rect.bottom - rect.top - hh + 1) / 2;
        rect.top += d;
        rect.bottom -= d;
    } else {
        const int ww = MulDiv(rh, width, height);
        const int d = (rect.right - rect.left - ww + 1) / 2;
        rect.left += d;
        rect.right -= d;
    }
}

struct CViewFont::State {
    QFont font;
    QString face;
    int height = 12;
};

// State sits behind a shared_ptr, so copies of a CViewFont share it, and SetFont on one copy
// changes every copy.
CViewFont::CViewFont() : m_state(std::make_shared<State>()) {
    // Without the face installed the font system picks its default font.
    if (QFontDatabase::families().contains(QString::fromUtf8(kOverlayFace)))
        m_state->face = QString::fromUtf8(kOverlayFace);
    m_state->font = QFont(m_state->face);
    m_state->font.setPixelSize(m_state->height);
}

void CViewFont::SetFont(const QString& face, int height) {
    m_state->face = face;
    // The height is kept at least 1 because setPixelSize takes only positive sizes.
    m_state->height = height > 0 ? height : 1;
    m_state->font = QFont(face);
    m_state->font.setPixelSize(m_state->height);
}

const QFont& CViewFont::Font() const { return m_state->font; }
QString CViewFont::Face() const { return m_state->face; }
int CViewFont::Height() const { return m_state->height; }

namespace {
// A function-local static holds the font until ReleaseOverlayFont or the end of the program.
std::unique_ptr<CViewFont>& OverlayFontSlot() {
    static std::unique_ptr<CViewFont> font;
    return font;
}
}  // namespace

CViewFont* OverlayFont() {
    std::unique_ptr<CViewFont>& font = OverlayFontSlot();
    // Fonts need a GUI application. Without one nothing is made, null is returned, and the next
    // call tries again.
    if (!font && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
        font = std::make_unique<CViewFont>();
    return font.get();
}

void ReleaseOverlayFont() { OverlayFontSlot().reset(); }

namespace {
// Texts the cached runs stand for exactly: one line, no control characters,
// read left to right.
bool CachedRunsFit(const QString& text) {
    if (text.isRightToLeft()) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) return false;
    return true;
}

// The four outline passes, one pixel off in the order given, then the face.
void DrawRunsOutlined(QPainter& painter, const QList<QGlyphRun>& runs, const QPointF& at, const QPointF (&steps)[4]) {
    // The pen is restored before the face pass so the face keeps the caller's colour.
    const QPen previous = painter.pen();
    painter.setPen(ToQColor(OutlineColor));
    for (const QPointF& step : steps)
        for (const QGlyphRun& run : runs) painter.drawGlyphRun(at + step, run);
    painter.setPen(previous);
    for (const QGlyphRun& run : runs) painter.drawGlyphRun(at, run);
}
}  // namespace

void TextOutOutlined(QPainter& painter, int x, int y, const QString& text) {
    // drawText takes a baseline, so the top y given by the caller is moved down by the font's
    // ascent.
    const int baseline = y + QFontMetrics(painter.font()).ascent();
    OutlinedTextCache* cache = CachedRunsFit(text) ? OutlinedTextCache::ForThisThread(painter) : nullptr;
    QPointF origin;
    // A null result from the cache falls through to the uncached drawing, which uses the same
    // outline offsets in the same order.
    if (const QList<QGlyphRun>* runs = cache ? cache->AtPoint(painter, text, origin) : nullptr) {
        DrawRunsOutlined(painter, *runs, QPointF(x, baseline) + origin,
                         {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)});
        return;
    }
    const QPen previous = painter.pen();
    painter.setPen(ToQColor(OutlineColor));
    painter.drawText(x + 1, baseline, text);
    painter.drawText(x - 1, baseline, text);
    painter.drawText(x, baseline + 1, text);
    painter.drawText(x, baseline - 1, text);
    painter.setPen(previous);
    painter.drawText(x, baseline, text);
}

namespace {

int TextFlags(unsigned format) {
    // Format 0 means left and top. kTextRight | kTextBottom (0xA) gives AlignRight | AlignBottom.
    int flags = (format & kTextRight) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & kTextBottom) ? Qt::AlignBottom : Qt::AlignTop;
    if (format & kTextSingleLine) flags |= Qt::TextSingleLine;
    return flags;
}

}  // namespace

QRect OutlinedTextBounds(QPainter& painter, const QString& text, const Rect& rect, unsigned format) {
    const QRect box(rect.left, rect.top, rect.Width(), rect.Height());
    // The box grows by one pixel on every side to cover the outline offsets.
    return painter.boundingRect(box, TextFlags(format), text).adjusted(-1, -1, 1, 1);
}

void DrawTextOutlined(QPainter& painter, const QString& text, const Rect& rect, unsigned format) {
    const int flags = TextFlags(format);
    const QRect box(rect.left, rect.top, rect.Width(), rect.Height());
    OutlinedTextCache* cache = CachedRunsFit(text) ? OutlinedTextCache::ForThisThread(painter) : nullptr;
    QPointF origin;
    if (const QList<QGlyphRun>* runs = cache ? cache->InBox(painter, text, box, flags, origin) : nullptr) {
        DrawRunsOutlined(painter, *runs, QPointF(box.topLeft()) + origin,
                         {QPointF(0, -1), QPointF(0, 1), QPointF(-1, 0), QPointF(1, 0)});
        return;
    }
    const QPen previous = painter.pen();
    painter.setPen(ToQColor(OutlineColor));
    painter.drawText(box.translated(0, -1), flags, text);
    painter.drawText(box.translated(0, 1), flags, text);
    painter.drawText(box.translated(-1, 0), flags, text);
    painter.drawText(box.translated(1, 0), flags, text);
    painter.setPen(previous);
    painter.drawText(box, flags, text);
}

std::optional<RulerLayout> ComputeRuler(const Rect& rect, double columnSpacing, double decodeScale,
                                        double displayScale, int lineHeight) {
    // The comparisons are negated so that NaN scales are rejected as well.
    if (!(columnSpacing > 0) || !(decodeScale > 0) || !(displayScale > 0)) return std::nullopt;
    RulerLayout r;
    r.unit = "cm";
    r.x0 = rect.right - 4;
    const int half = rect.Height() / 2 - 3 * lineHeight;
    if (half <= 0) return std::nullopt;
    // Example: a spacing of 0.5 mm at scales 1 and 1 gives 2 px per mm, so one cm is l = 20 px.
    const double perMm = decodeScale * displayScale / columnSpacing;
    double l = 10 * perMm;
    if (l < 4) {
        r.unit = "dm";
        l = 100 * perMm;
        if (l < 4) {
            r.unit = "m";
            l = 1000 * perMm;
        }
    } else if (std::trunc(l) > half) {
        r.unit = "mm";
        l = perMm;
        if (std::trunc(l) > half) return std::nullopt;
    }
    if (l < 1) l = 1;
    int n = int(half / l);
    if (n <= 0) return std::nullopt;
    // Counts above 5 are rounded down to a multiple of 5 (13 becomes 10). Example: a height of 600
    // and a line height of 32 give half = 204, so n = 204/20 = 10, y0 = top + (600 − 200)/2 and
    // the label is "10cm".
    if (n > 5) n = (n / 5) * 5;
    r.pixelsPerUnit = l;
    r.ticks = n;
    r.y0 = rect.top + (rect.Height() - (half / n) * n) / 2;
    r.length = int(n * l);
    r.label = std::to_string(n) + r.unit;
    return r;
}

void DrawRuler(QPainter& painter, const RulerLayout& ruler, int penWidth, int lineHeight) {
    const int w = penWidth < 1 ? 1 : penWidth;
    const int x0 = ruler.x0, y0 = ruler.y0;
    painter.save();
    // Antialiasing is off so the lines land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen shadow(ToQColor(OutlineColor));
    shadow.setWidth(w);
    painter.setPen(shadow);
    for (int i = 0; i <= ruler.ticks; ++i) {
        // Each tick is placed from i × pixelsPerUnit, so rounding does not build up along the
        // ruler. The shadow is offset by w/2, which is 0 for a one-pixel pen, so the ruler then
        // covers it exactly.
        const int yi = int(i * ruler.pixelsPerUnit - w / 2 + y0);
        painter.drawLine(x0 - lineHeight + w / 2, yi, x0 + w / 2, yi);
    }
    painter.drawLine(x0 + w / 2, y0 - w / 2, x0 + w / 2, y0 + ruler.length - w / 2);
    QPen pen(ToQColor(OverlayTextColor));
    pen.setWidth(w);
    painter.setPen(pen);
    for (int i = 0; i <= ruler.ticks; ++i) {
        const int yi = y0 + int(i * ruler.pixelsPerUnit);
        painter.drawLine(x0 - lineHeight, yi, x0, yi);
    }
    painter.drawLine(x0, y0, x0, y0 + ruler.length);
    const QString label = QString::fromStdString(ruler.label);
    const QFontMetrics metrics(painter.font());
    // The label ends at the ruler's x0 and sits one text height below the ruler's end.
    TextOutOutlined(painter, x0 - metrics.horizontalAdvance(label), y0 + ruler.length + metrics.height(),
                    label);
    painter.restore();
}

std::string OrientationLabel(int patientPosition, bool horizontalFlip, bool verticalFlip,
                             int quarterTurns) {
    // The index keeps the position's order. Bit 0 swaps each pair under a horizontal flip, bit 2
    // swaps the two halves under a vertical flip, and kTurn applies one quarter turn. Example:
    // position 2 with no flips and one turn gives i = 1, then kTurn[1] = 2, which is "BACK".
    static const int kTurn[8] = {3, 2, 0, 1, 6, 7, 5, 4};
    static const char* const kLabels[8] = {"RIGHT", "LEFT", "BACK", "FRONT",
                                           "LEFT", "RIGHT", "FRONT", "BACK"};
    if (patientPosition < 1 || patientPosition > 8) return std::string();
    int i = patientPosition - 1;
    if (horizontalFlip) i ^= 1;
    if (verticalFlip) i ^= 4;
    // Turns are taken modulo 4 by the mask, which also turns −1 into 3.
    for (int t = 0; t < (quarterTurns & 3); ++t) i = kTurn[i];
    return kLabels[i];
}
