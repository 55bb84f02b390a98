#include "tabs/StudyTabPainter.h"

#include "tabs/TambourIcons.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>

// Paints the study tab strip from StudyTabStrip's state and returns the slot geometry it used.
// Tabs are drawn from the first visible one, one per slot, as two end pieces with middle pieces
// between them and two text lines. The scroll arrows are drawn last, over the ends of the first
// and last slots. The strip's hit tests use whatever geometry is given to SetDrawnGeometry, so
// this result is what keeps clicks in line with the picture.
StudyTabGeometry StudyTabPainter::Render(QImage& image, const StudyTabStrip& strip, const QFont& font)
{
    const int width = image.width();
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::black);
    for (int x = 0; x < width; x += 48)
        p.drawImage(QRect(x, 0, 48, 48), TambourIcon::Get(TambourIcon::TabBackground));

    const auto& tabs = strip.Tabs();
    if (tabs.empty()) {
        p.drawImage(QRect(0, 0, 48, 48), TambourIcon::Get(TambourIcon::EmptyStrip));
        // Example width 300 gives one slot with pitch 298 and margin 1, so a click anywhere across
        // the strip falls in slot 0.
        StudyTabGeometry one = StudyTabGeometry::ForWidth(width);
        one.slotCount = 1;
        one.pitch = std::max(0, width - 2);
        one.margin = (width - one.pitch) / 2;
        return one;
    }

    const StudyTabGeometry g = StudyTabGeometry::ForWidth(width);
    const int count = static_cast<int>(tabs.size());
    const int first = strip.FirstVisible();
    // Bounded by the slots and by the tabs left from `first`: 5 tabs, first 3 and 4 slots show 2
    // tabs.
    const int shown = std::min(g.slotCount, count - first);
    const int d = g.pitch;
    p.setFont(font);
    for (int h = 0; h < shown; ++h) {
        const int index = first + h;
        const int x0 = g.SlotLeft(h);
        const bool current = index == strip.CurrentIndex();
        const QImage& end = TambourIcon::Get(current ? TambourIcon::CurrentTabEnd : TambourIcon::TabEnd);
        const QImage& middle = TambourIcon::Get(current ? TambourIcon::CurrentTabMiddle : TambourIcon::TabMiddle);
        p.drawImage(QRect(x0, 0, 48, 48), end);
        // The right end piece ends 2 pixels before the slot's right edge, which leaves a gap
        // between neighbouring tabs.
        p.drawImage(QRect(x0 + d - 50, 0, 48, 48), end);
        if (d - 14 > 12) {
            // Middle pieces fill x0 + 12 to x0 + d - 14, and a piece that would overrun is pulled
            // back to end there. With d 150 there are 3 copies at x0 + 12 and x0 + 60, and the
            // third moves from x0 + 108 to x0 + 88.
            const int copies = (d + 21) / 48;
            for (int c = 0; c < copies; ++c) {
                int x = x0 + 12 + 48 * c;
                if (x + 48 > x0 + d - 14)
                    x = x0 + d - 62;
                p.drawImage(QRect(x, 0, 48, 48), middle);
            }
        }
        p.setPen(current ? QColor::fromRgb(kCurrentTextColor) : QColor(Qt::black));
        const StudyTabRecord& tab = *tabs[static_cast<std::size_t>(index)];
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // The patient name goes in the upper line (y 4 to 21) and the study date in the lower one
        // (y 22 to 39), each inset from the slot's sides.
        p.drawText(QRect(QPoint(x0 + 4, 4), QPoint(x0 + d - 6, 22 - 1)), flags,
                   tab.InfoText(StudyInfoRecord::Name));
        p.drawText(QRect(QPoint(x0 + 4, 22), QPoint(x0 + d - 6, 40 - 1)), flags,
                   tab.InfoText(StudyInfoRecord::StudyDate));
    }
    // Covers the first slot's left end at y 15, where Click looks for the left arrow.
    if (first > 0)
        p.drawImage(QRect(g.margin, 15, 32, 32), TambourIcon::Get(TambourIcon::ArrowLeft));
    if (first + g.slotCount < count) {
        const int x0 = g.SlotLeft(g.slotCount - 1);
        p.drawImage(QRect(x0 + d - 34, 15, 32, 32), TambourIcon::Get(TambourIcon::ArrowRight));
    }
    return g;
}
