/*
 * Keeps, per item look, where the style places an item's icon, focus frame and text, together with
 * the text's one-line layout, so a repaint only draws. LayOut builds a Key from the option,
 * returns the kept Laid on a hit, else asks the style for its sub-element rects, lays the text out
 * with OneLine, eliding when too wide, and stores the result with first-in first-out dropping.
 * paint sends to QStyledItemDelegate every item whose option or layout falls outside what this
 * drawing reproduces.
 */
#include "workstation/desk/LaidOutTextDelegate.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

namespace {

// Items with any of these features are always painted by the style.
constexpr QStyleOptionViewItem::ViewItemFeatures kStyleOnly =
    QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator;

QStyle* StyleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// Lays text out in one line of width, as the style does, keeping what drawing
// needs; false when it takes more than one line.
bool OneLine(QTextLayout& layout, const QTextOption& option, int width)
{
    layout.setTextOption(option);
    // The cache keeps the shaped glyphs with the layout, so a kept layout draws without shaping
    // again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    bool one = line.isValid();
    if (one) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        // A second valid line means the text did not fit in one; the caller then leaves the style
        // to paint it.
        one = !layout.createLine().isValid();
    }
    layout.endLayout();
    return one;
}

// Picks the palette group as the style's item drawing does: disabled first, then active or
// inactive window.
QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

}  // namespace

size_t qHash(const LaidOutTextDelegate::Key& key, size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.height, key.features,
                      qHashRange(key.layout.begin(), key.layout.end()));
}

LaidOutTextDelegate::Key LaidOutTextDelegate::KeyOf(const QStyleOptionViewItem& option) const
{
    // QFont::key builds a string each call; it is rebuilt only when the font differs from the last
    // one seen.
    if (m_fontKeyOf != option.font) {
        m_fontKeyOf = option.font;
        m_fontKey = option.font.key();
    }
    // Only the rect's size enters the key, not its position, so one entry serves the same text in
    // any row.
    return Key{option.text,
               m_fontKey,
               option.rect.width(),
               option.rect.height(),
               int(option.features),
               {option.decorationSize.width(), option.decorationSize.height(), int(option.displayAlignment),
                int(option.decorationAlignment), int(option.decorationPosition), option.showDecorationSelected ? 1 : 0,
                int(option.textElideMode)}};
}

const LaidOutTextDelegate::Laid& LaidOutTextDelegate::LayOut(const QStyleOptionViewItem& option) const
{
    Key key = KeyOf(option);
    if (auto it = m_kept.constFind(key); it != m_kept.constEnd()) {
        ++m_reused;
        return **it;
    }
    ++m_made;
    const QWidget* widget = option.widget;
    QStyle* style = StyleOf(option);
    auto laid = std::make_shared<Laid>();
    const QPoint origin = option.rect.topLeft();
    // Rects are stored relative to the item's top left and moved back at paint, since the key
    // ignores where the item sits.
    laid->icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget).translated(-origin);
    laid->focus = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &option, widget).translated(-origin);
    // The text as the style lays it out: its margins, one line of the cell's
    // width, placed by the item's vertical alignment; a text too wide for it is
    // elided as the style elides it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    auto layout = std::make_unique<QTextLayout>(option.text, option.font);
    // When the text needs more than one line, layout stays null and paint falls back to the style.
    if (OneLine(*layout, textOption, textRect.width())) {
        const QTextLine line = layout->lineAt(0);
        const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment,
                                                 layout->boundingRect().size().toSize(), textRect);
        // x comes from the text rect's left edge, y from the item's vertical alignment; horizontal
        // alignment is left to the text option.
        laid->textAt = QPoint(textRect.x(), placed.top()) - origin;
        if (line.naturalTextWidth() <= textRect.width()) {
            laid->layout = std::move(layout);
        } else if (option.textElideMode != Qt::ElideNone) {
            const QString elided =
                QFontMetrics(option.font).elidedText(option.text, option.textElideMode, textRect.width());
            auto shown = std::make_unique<QTextLayout>(elided, option.font);
            if (OneLine(*shown, textOption, textRect.width()))
                laid->layout = std::move(shown);
        }
    }
    // Dropping is by insertion order only; a hit does not move its key, so with kKept 1024 the
    // 1025th new key drops the first one made, however often it was used.
    if (m_kept.size() >= kKept) {
        m_kept.remove(m_order.front());
        m_order.pop_front();
    }
    m_order.push_back(key);
    // The reference points into the shared Laid and stays valid until that key is dropped.
    return **m_kept.insert(std::move(key), std::move(laid));
}

void LaidOutTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // The option is filled from the model (text, icon, features) before deciding, since the tests
    // below read those.
    initStyleOption(&opt, index);
    if ((opt.features & kStyleOnly) || (opt.state & QStyle::State_Editing) ||
        opt.direction != Qt::LeftToRight || opt.decorationPosition != QStyleOptionViewItem::Left) {
        // The untouched option is passed on because QStyledItemDelegate::paint fills it from the
        // index itself.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const Laid& laid = LayOut(opt);
    if (!laid.layout) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The style's item drawing, in its order: background, icon, text, focus.
    const QWidget* widget = opt.widget;
    QStyle* style = StyleOf(opt);
    const QPoint origin = opt.rect.topLeft();
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    // Clipping to the item keeps icon, text and focus frame from drawing into neighbouring cells.
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QIcon::Mode mode = QIcon::Normal;
    if (!(opt.state & QStyle::State_Enabled))
        mode = QIcon::Disabled;
    else if (selected)
        mode = QIcon::Selected;
    // An open tree node draws its icon's On state, a closed one its Off state.
    opt.icon.paint(painter, laid.icon.translated(origin), opt.decorationAlignment, mode,
                   opt.state & QStyle::State_Open ? QIcon::On : QIcon::Off);
    const QPalette::ColorGroup group = GroupOf(opt);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    laid.layout->draw(painter, laid.textAt + origin);
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the base QStyleOption part (state, palette, rect, direction) into the focus
        // option.
        focus.QStyleOption::operator=(opt);
        focus.rect = laid.focus.translated(origin);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        // The focus frame is told the colour behind it: highlight when selected, window otherwise.
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}
