/*
 * This is a non-modal tool window for picking a variable: three tabs over one list, with choose
 * and cancel buttons. Clicks go to the logic, and Refresh copies the logic's tab, names, current
 * row and choose state back onto the widgets. The window deletes itself when closed. It closes
 * itself when another window of the program becomes active, and also when the logic calls its
 * close callback.
 */
#include "workstation/format_dialogs/CSelectValueDlg.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

CSelectValueDlg::CSelectValueDlg(ILarderCtrl& record, IReportFormatControl& format, IPropertyGrid& grid,
                                 QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(record, format, grid)
{
    setObjectName(QStringLiteral("selectvalue"));
    setWindowTitle(QStringLiteral("选变量"));
    // Closing destroys the widget, so a pointer to it must not be used after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    for (const char* caption : {"申请", "报告", "附加"})
        m_tabs->addTab(QString::fromUtf8(caption));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("List1"));
    m_choose = new QPushButton(QStringLiteral("选取"));
    m_choose->setObjectName(QStringLiteral("Command1"));
    m_cancel = new QPushButton(QStringLiteral("放弃"));
    m_cancel->setObjectName(QStringLiteral("Command2"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch();
    buttons->addWidget(m_choose);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_list, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    resize(300, 360);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        // setCurrentIndex inside Refresh emits currentChanged. The guard keeps that from
        // re-entering the logic.
        if (m_refreshing)
            return;
        m_logic.SSTab1_Click(tab);
        Refresh();
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_logic.List1_Click(m_list->row(item));
        Refresh();
    });
    connect(m_choose, &QPushButton::clicked, this, [this] { m_logic.Command1_Click(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.Command2_Click(); });
    m_logic.close = [this] { close(); };
}

void CSelectValueDlg::LoadAndShow()
{
    // The logic is loaded and the widgets filled before centring and showing, so the window
    // appears already populated.
    m_logic.Load();
    Refresh();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void CSelectValueDlg::AddName(const QString& name)
{
    m_logic.AddName(name);
    // Each added name refreshes the list at once.
    Refresh();
}

void CSelectValueDlg::Refresh()
{
    m_refreshing = true;
    if (m_tabs->currentIndex() != m_logic.Tab())
        m_tabs->setCurrentIndex(m_logic.Tab());
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown << m_list->item(i)->text();
    // The list is only rebuilt when the names differ, so the current row survives a refresh that
    // changes nothing.
    if (shown != m_logic.Names()) {
        m_list->clear();
        m_list->addItems(m_logic.Names());
    }
    if (m_list->currentRow() != m_logic.ListIndex())
        m_list->setCurrentRow(m_logic.ListIndex());
    m_choose->setEnabled(m_logic.ChooseEnabled());
    m_refreshing = false;
}

void CSelectValueDlg::closeEvent(QCloseEvent* event)
{
    // m_closed stops changeEvent, which can still run while closing, from calling close again.
    m_closed = true;
    QWidget::closeEvent(event);
}

void CSelectValueDlg::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A tool window counts as active while its owner is (isActiveWindow), so the
    // application's active window decides: any other window of the program closes it.
    if (event->type() == QEvent::ActivationChange && isVisible() && !m_closed &&
        QApplication::activeWindow() != nullptr && QApplication::activeWindow() != this)
        close();
}
