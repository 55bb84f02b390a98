#pragma once
// The date column ("修改日期") of Qt's own file and folder dialogs in the program:
// its dates are written as the system writes them ("2026-12-14 09:30"), whatever
// the locale of the environment (which would give "14 Dec 2026 09:30:00"), and
// the column is wide enough to show them whole. An event filter installed on the
// application fits every file dialog once, when it is first shown. UI thread only.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QStyledItemDelegate>

class QDateTime;

class FileDialogDates : public QObject {
public:
    using QObject::QObject;

    // The column of the dialogs' file list that holds the dates.
    static constexpr int kDateColumn = 3;
    static QString DateText(const QDateTime& time);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Draws the date column of a file system model's view with DateText.
class FileDateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text the column shows for index (Qt's own where the model is no file system model).
    QString TextOf(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
