/*
 * Reformats the modified-date column of Qt's widget-based file dialogs. An application-wide event
 * filter catches each QFileDialog's Show, fits the dialog once, installs a FileDateDelegate on
 * column kDateColumn of its "treeView", and widens that column to fit a sample date. The delegate
 * then replaces each cell's text with DateText of the file system model's modification time.
 */
#include "workstation/forms/FileDialogDates.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtGui/QFileSystemModel>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace {

// Set on a dialog once it was fitted.
constexpr char kFitted[] = "fileDialogDatesFitted";

}  // namespace

QString FileDialogDates::DateText(const QDateTime& time)
{
    // A fixed pattern, independent of the locale. An invalid time, such as a row with no date,
    // gives an empty cell instead of a misleading one.
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// Always returns false, so the Show event still reaches the dialog and Qt shows it normally.
bool FileDialogDates::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    // The property is set before the tree view is looked up, so a reshown dialog is never given a
    // second delegate. A dialog without that view is not searched again either.
    if (dialog == nullptr || dialog->property(kFitted).toBool())
        return false;
    dialog->setProperty(kFitted, true);
    // Qt's own dialog lists its files in a tree view of this name.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr)
        return false;
    view->setItemDelegateForColumn(kDateColumn, new FileDateDelegate(view));
    // The width only grows. If the focus margin is 2, the margin is 2*2+16=20, and a sample date
    // 100 pixels wide asks for 120; a column already wider keeps its size.
    const int margin = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16;
    const int needed = view->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + margin;
    QHeaderView* header = view->header();
    header->resizeSection(kDateColumn, std::max(header->sectionSize(kDateColumn), needed));
    return false;
}

QString FileDateDelegate::TextOf(const QModelIndex& index) const
{
    if (const auto* model = qobject_cast<const QFileSystemModel*>(index.model()))
        return FileDialogDates::DateText(model->lastModified(index));
    return index.data(Qt::DisplayRole).toString();
}

void FileDateDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = TextOf(index);
}
