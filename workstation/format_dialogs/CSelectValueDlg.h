#pragma once
// The variable chooser selectvalue ("选变量") on screen: the tabs "申请", "报告",
// "附加" over the list List1, "选取" and "放弃". A modeless tool window owned by
// the main window, centred on the screen; it closes (and is deleted) when it loses
// activation. A thin face over ValueChooserLogic, which it owns. UI thread only.

#include "workstation/format_dialogs/ValueChooserLogic.h"

#include <QtWidgets/QWidget>

class QListWidget;
class QPushButton;
class QTabBar;

class CSelectValueDlg : public QWidget {
    Q_OBJECT
public:
    CSelectValueDlg(ILarderCtrl& record, IReportFormatControl& format, IPropertyGrid& grid, QWidget* owner);

    ValueChooserLogic& Logic() { return m_logic; }
    void LoadAndShow();
    // An ItemListed name for the list.
    void AddName(const QString& name);
    bool Closed() const { return m_closed; }

    QTabBar* SSTab1() const { return m_tabs; }
    QListWidget* List1() const { return m_list; }
    QPushButton* ChooseButton() const { return m_choose; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();

    ValueChooserLogic m_logic;
    QTabBar* m_tabs;
    QListWidget* m_list;
    QPushButton* m_choose;
    QPushButton* m_cancel;
    bool m_refreshing = false;
    bool m_closed = false;
};
