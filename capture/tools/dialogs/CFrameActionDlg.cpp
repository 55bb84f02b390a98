/*
 * Offers load, delete or give up; load and delete record their choice and close with OK, while
 * give up rejects and leaves the choice at -1.
 */
#include "capture/tools/dialogs/CFrameActionDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

CFrameActionDlg::CFrameActionDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("图像操作选择"));
    auto* load = new QPushButton(QString::fromUtf8("将当前选定的图像装入系统帧存中"), this);
    auto* remove = new QPushButton(QString::fromUtf8("删除当前选定的图像"), this);
    auto* cancel = new QPushButton(QString::fromUtf8("放弃本次操作"), this);
    load->setObjectName(IdName(1));
    remove->setObjectName(IdName(1001));
    cancel->setObjectName(IdName(2));
    connect(load, &QPushButton::clicked, this, [this] { Choose(kLoad); });
    connect(remove, &QPushButton::clicked, this, [this] { Choose(kDelete); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(load);
    layout->addWidget(remove);
    layout->addWidget(cancel);
}

// The choice is stored before accept so the caller can read Choice() once exec has returned
// Accepted.
void CFrameActionDlg::Choose(int choice)
{
    m_choice = choice;
    accept();
}

}  // namespace grapnel
