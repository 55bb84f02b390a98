#pragma once
// Paints the rows of the desk's tree and lists as the style's own item drawing
// does, but keeps each text's layout from one paint to the next: the style lays
// every visible text out three times at every paint (its size, its elision, its
// drawing), which is most of what a repaint of these views costs. Texts of one
// line are kept, elided as the style elides them when too wide (at most kKept,
// the oldest dropped first); anything else (wrapped, checkable, edited,
// right-to-left) is painted by the style as before. UI thread only.

#include <QtCore/QHash>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyledItemDelegate>

#include <array>
#include <list>
#include <memory>

class LaidOutTextDelegate : public QStyledItemDelegate {
public:
    static constexpr int kKept = 1024;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Layouts made so far and layouts taken from the kept ones (for tests).
    int Made() const { return m_made; }
    int Reused() const { return m_reused; }

    // Everything the style's placement of an item's parts depends on.
    struct Key {
        QString text;
        QString font;
        int width = 0;
        int height = 0;
        int features = 0;
        std::array<int, 7> layout{};  // decoration size, alignments, position, selection, elision
        bool operator==(const Key&) const = default;
    };

private:
    // Where the style places an item's parts, relative to the item's top left
    // corner, and its text laid out; null layout when the style must paint it.
    struct Laid {
        QRect icon;
        QRect focus;
        QPoint textAt;
        std::unique_ptr<QTextLayout> layout;
    };
    Key KeyOf(const QStyleOptionViewItem& option) const;
    const Laid& LayOut(const QStyleOptionViewItem& option) const;

    mutable QHash<Key, std::shared_ptr<Laid>> m_kept;
    mutable std::list<Key> m_order;  // keys, oldest first
    mutable QFont m_fontKeyOf;       // the font whose key m_fontKey holds
    mutable QString m_fontKey;
    mutable int m_made = 0;
    mutable int m_reused = 0;
};

size_t qHash(const LaidOutTextDelegate::Key& key, size_t seed = 0);
