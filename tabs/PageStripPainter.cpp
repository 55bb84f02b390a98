/*
 * Paints the page strip from PageStrip's numbers alone: the background, then one numbered cell per
 * page that fits from the shown position, then the arrows drawn over the end cells, so an arrow
 * hides the number under it.
 */
#include "tabs/PageStripPainter.h"

#include "tabs/TambourIcons.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>

void PageStripPainter::Render(QImage& image, const PageStrip& strip, const QFont& font)
{
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::black);
    for (int y = 0; y < image.height(); y += 48)
        p.drawImage(QRect(0, y, 48, 48), TambourIcon::Get(TambourIcon::PageBackground));

    const int n = strip.CellCount();
    // CellCount is 0 below a height of 42 (10 + 32), so a short strip shows only its background.
    if (n == 0)
        return;
    const std::int32_t pos = strip.ShownPos();
    // Widened to 64 bits so totle - pos cannot overflow; totle 5, pos 3 and 4 cells give 2 cells,
    // and totle below pos gives none.
    const int shown = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{strip.Totle()} - pos, 0, n));
    p.setFont(font);
    for (int i = 0; i < shown; ++i) {
        const int y = PageStrip::kTop + PageStrip::kCell * i;
        const std::int32_t page = pos + i;
        const bool selected = page == strip.Select();
        p.drawImage(QRect(PageStrip::kLeft, y, 32, 32),
                    TambourIcon::Get(selected ? TambourIcon::PageSelectedCell : TambourIcon::PageCell));
        p.setPen(selected ? QColor::fromRgb(kSelectedTextColor) : QColor(Qt::black));
        p.drawText(QRect(QPoint(6, 12 + 32 * i), QPoint(26 - 1, 40 + 32 * i - 1)),
                   Qt::AlignCenter | Qt::TextSingleLine, QString::number(page));
    }
    if (pos > 0)
        p.drawImage(QRect(PageStrip::kLeft, PageStrip::kTop, 32, 32), TambourIcon::Get(TambourIcon::PageArrowUp));
    // With a single cell only the up arrow may cover it. Example: totle 10, pos 4, 4 cells: 8 <
    // 10, so the down arrow covers page 7.
    if (n - 1 != 0 && std::int64_t{pos} + n < strip.Totle())
        p.drawImage(QRect(PageStrip::kLeft, PageStrip::kTop + 32 * (n - 1), 32, 32),
                    TambourIcon::Get(TambourIcon::PageArrowDown));
}
