/*
 * Draws the candidate window. ShowCandidates stores the header and the current page, then sizes,
 * places and shows the window. paintEvent draws the header row and, below it, the numbered
 * candidates in one row.
 */
#include "outside/report_controls/plinthos/CandidatePopup.h"

#include <QtGui/QPainter>

namespace plinthos {

CandidatePopup::CandidatePopup()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    // Showing the window does not activate it, and the window flags refuse the focus, so keys keep
    // going to the served box.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f(QString::fromUtf8("WenQuanYi Micro Hei"));
    f.setPixelSize(16);
    setFont(f);
}

void CandidatePopup::ShowCandidates(const QString& title, const QString& code, const QStringList& candidates,
                                    int page, int pageCount, const QPoint& globalPosition)
{
    m_title = title;
    m_code = code;
    m_candidates = candidates;
    m_page = page;
    m_pageCount = pageCount;
    QString line;
    for (int i = 0; i < candidates.size(); ++i)
        line += QString::number(i + 1) + "." + candidates[i] + "  ";
    const QFontMetrics metrics(font());
    // The width fits the longer of the candidate line and the header, plus 60 pixels; it is at
    // least 160. A 200-pixel line with a shorter header gives 260.
    const int width = std::max(metrics.horizontalAdvance(line), metrics.horizontalAdvance(m_title + " " + code)) + 60;
    resize(std::max(160, width), metrics.height() * 2 + 14);
    move(globalPosition);
    show();
    raise();
    update();
}

void CandidatePopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 240));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics metrics(font());
    const int h = metrics.height();
    p.setPen(QColor(0, 60, 170));
    QString head = m_title + "  " + m_code;
    // The page is 0-based inside, so the second of two pages reads 2/2.
    if (m_pageCount > 1)
        head += QString("   %1/%2").arg(m_page + 1).arg(m_pageCount);
    p.drawText(QRect(6, 4, width() - 12, h), Qt::AlignLeft | Qt::AlignVCenter, head);
    p.setPen(Qt::black);
    int x = 6;
    for (int i = 0; i < m_candidates.size(); ++i) {
        const QString item = QString::number(i + 1) + "." + m_candidates[i];
        p.drawText(QRect(x, 8 + h, width(), h), Qt::AlignLeft | Qt::AlignVCenter, item);
        x += metrics.horizontalAdvance(item) + 14;
    }
}

}  // namespace plinthos
