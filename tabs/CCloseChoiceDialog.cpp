/*
 * Builds a modal close dialog: two radio buttons in one group box, plus 确定 and 取消 wired to accept
 * and reject. The widgets get object names from the id constants, e.g. "dialog222" and "radio201".
 * Choice reads which button is checked as 0 or 1, and SetChoice checks one of them. Ask builds the
 * dialog, runs it and returns the choice only when it was accepted.
 */
#include "tabs/CCloseChoiceDialog.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

CCloseChoiceDialog::CCloseChoiceDialog(int preset, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));
    setWindowTitle(QStringLiteral("关闭方式"));
    auto* group = new QGroupBox(QStringLiteral("选择"), this);
    // Both radio buttons share the group box as parent, so Qt makes them exclusive: checking one
    // unchecks the other.
    m_closeAll = new QRadioButton(QStringLiteral("关闭所有打开的检查组"), group);
    m_closeAll->setObjectName(QStringLiteral("radio%1").arg(kCloseAllId));
    m_closeCurrent = new QRadioButton(QStringLiteral("关闭当前选定的检查组"), group);
    m_closeCurrent->setObjectName(QStringLiteral("radio%1").arg(kCloseCurrentId));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_closeAll);
    groupLayout->addWidget(m_closeCurrent);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // These connections are what make exec() return Accepted or Rejected.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // Runs after both buttons exist, so exactly one is checked before the dialog is shown.
    SetChoice(preset);
}

int CCloseChoiceDialog::Choice() const
{
    // Only "close current" gives 1; every other state reads as 0.
    return m_closeCurrent->isChecked() ? 1 : 0;
}

// Any value other than 1, such as 5 or -1, checks "close all".
void CCloseChoiceDialog::SetChoice(int choice)
{
    (choice == 1 ? m_closeCurrent : m_closeAll)->setChecked(true);
}

std::optional<int> CCloseChoiceDialog::Ask(int preset, QWidget* owner)
{
    CCloseChoiceDialog dialog(preset, owner);
    // Cancel, Escape or closing the window all reject, giving nullopt. The dialog lives on the
    // stack and is destroyed on return.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}
