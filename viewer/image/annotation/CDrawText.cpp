/*
 * Implements the text label: the wording goes between GBK bytes and QString, and the box is sized
 * from the painter's font metrics. The image rectangle keeps the centre in image pixels and the
 * half sizes in view pixels. Moves and remaps go through the layer's ImageToView and ViewToImage.
 * Each change to the drawn area invalidates the old box and then the new one, only when the layer
 * has an owner.
 */
#include "viewer/image/annotation/CDrawText.h"

#include "platform/text/GbkCodec.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/ShapeProperties.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

// Built as a plain rectangle kind, so CDrawRect code sees it as kRectangle.
CDrawText::CDrawText(const Rect& position) : CDrawRect(position, kRectangle) {}

QString CDrawText::Wording() const { return platform::GbkToQStringReplacing(m_text); }

void CDrawText::SetWording(const QString& text) {
    m_text = platform::Utf8ToGbkReplacing(text.toStdString());
}

// Falls back to a default QFont without a painter; each character adds 2 pixels of spacing, so
// "Text" with an advance of 28 measures 36 wide.
QSize CDrawText::TextSize(DrawContext& dc) const {
    const QFont font = dc.painter != nullptr ? dc.painter->font() : QFont();
    const QFontMetrics metrics(font);
    const QString wording = Wording();
    return QSize(metrics.horizontalAdvance(wording) + 2 * int(wording.size()), metrics.height() + metrics.leading());
}

// Keeps the smaller edge on each axis and sets the other edge to it plus 2*pen plus the size. For
// example, with right 100 <= left, pen 1 and width 40, left becomes 142.
void CDrawText::FitBox(int width, int height) {
    const int pen = m_pen.lopnWidth.x();
    if (m_position.left >= m_position.right) m_position.left = m_position.right + 2 * pen + width;
    else m_position.right = m_position.left + 2 * pen + width;
    if (m_position.top >= m_position.bottom) m_position.top = m_position.bottom + 2 * pen + height;
    else m_position.bottom = m_position.top + 2 * pen + height;
}

// The box grows by 4*pen+4 over the text here (2*pen in the call, 2*pen in FitBox), while Draw
// refits to 2*pen+4 on each paint.
void CDrawText::FitToText(DrawContext& dc, CDrawScreen&) {
    const QSize size = TextSize(dc);
    const int pen = m_pen.lopnWidth.x();
    FitBox(size.width() + 2 * pen + 4, size.height() + 2 * pen + 4);
}

void CDrawText::Draw(DrawContext& dc, double scale, CDrawScreen&) {
    if (dc.painter == nullptr) return;
    m_scale = scale;
    // The corner is taken before FitBox, which keeps the smaller edges, so the text stays anchored
    // where it was.
    const int x0 = std::min(m_position.left, m_position.right);
    const int y0 = std::min(m_position.top, m_position.bottom);
    // The context's text colour is swapped in and restored so shapes drawn after this one keep
    // theirs.
    const ColorRef previous = dc.textColor;
    dc.textColor = m_textColour;
    const QSize size = TextSize(dc);
    FitBox(size.width() + 4, size.height() + 4);
    TextOutOutlined(dc, x0 + 2, y0 + 2, Wording());
    dc.textColor = previous;
}

void CDrawText::MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer) {
    if (position == m_position) return;
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    m_position = position;
    const QPoint centre = layer.ViewToImage(
        QPoint((position.left + position.right) / 2, (position.top + position.bottom) / 2));
    // Half sizes stay in view pixels, so the text keeps its size at any zoom. For example,
    // (10,20,50,40) gives centre (30,30), hw 20, hh 10.
    const int hw = std::abs(position.right - position.left) / 2, hh = std::abs(position.bottom - position.top) / 2;
    m_imageRect = Rect{centre.x() - hw, centre.y() - hh, centre.x() + hw, centre.y() + hh};
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
}

void CDrawText::MapToView(CDrawScreen& layer) {
    const QPoint centre = layer.ImageToView(
        QPoint((m_imageRect.left + m_imageRect.right) / 2, (m_imageRect.top + m_imageRect.bottom) / 2));
    // Integer halving loses one pixel from an odd width: 41 comes back as 40.
    const int hw = std::abs(m_imageRect.right - m_imageRect.left) / 2;
    const int hh = std::abs(m_imageRect.bottom - m_imageRect.top) / 2;
    m_position = Rect{centre.x() - hw, centre.y() - hh, centre.x() + hw, centre.y() + hh};
}

// Calls CDrawObj's test directly, so no CDrawRect override applies to texts.
bool CDrawText::Intersects(const Rect& probe) const { return CDrawObj::Intersects(probe); }

bool CDrawText::OnEditProperties(DrawContext& dc, CDrawScreen& layer) {
    TextPageData page{Wording(), m_textColour};
    // A cancelled sheet leaves the wording, box and colour untouched.
    if (!ShapePropertyEditor().EditText(page, layer.SheetOwner())) return false;
    // The old box is invalidated before the wording changes, because the refit box may be smaller.
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    SetWording(page.text);
    FitToText(dc, layer);
    SetTextColour(page.colour);
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    return true;
}
