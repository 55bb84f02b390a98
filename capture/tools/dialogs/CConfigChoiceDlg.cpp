/*
 * Lists the configuration names read from the given file and, on the use button, asks
 * UseConfigNamed to load the chosen name into the caller's record, which is held by reference so
 * the load writes straight into it. The dialog closes with OK only when that load succeeds.
 */
#include "capture/tools/dialogs/CConfigChoiceDlg.h"

#include "capture/tools/records/ConfigChoice.h"
#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

CConfigChoiceDlg::CConfigChoiceDlg(std::filesystem::path file, CaptureConfigRecord& current, QWidget* parent)
    : QDialog(parent), m_file(std::move(file)), m_current(current)
{
    setWindowTitle(QString::fromUtf8("选择配置文件"));
    auto* group = new QGroupBox(QString::fromUtf8("配置文件列表"), this);
    auto* box = new QVBoxLayout(group);
    m_list = new QListWidget(group);
    m_list->setObjectName(IdName(1051));
    box->addWidget(m_list);
    // The list is filled once, at construction; the file is not read again while the dialog is
    // open.
    for (const QString& name : ConfigNames(m_file))
        m_list->addItem(name);
    m_use = new QPushButton(QString::fromUtf8("采用"), this);
    auto* quit = new QPushButton(QString::fromUtf8("退出"), this);
    m_use->setObjectName(IdName(1));
    quit->setObjectName(IdName(2));
    // Stays disabled until a row is current; currentRowChanged reports -1 when the current row
    // goes, which disables it again.
    m_use->setEnabled(false);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_use->setEnabled(row >= 0); });
    connect(m_use, &QPushButton::clicked, this, &CConfigChoiceDlg::Use);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_use);
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

// Returns early on no current item or an empty name; a failed load also returns without closing.
void CConfigChoiceDlg::Use()
{
    QListWidgetItem* item = m_list->currentItem();
    const QString name = item != nullptr ? item->text() : QString();
    if (name.isEmpty())
        return;
    if (UseConfigNamed(m_file, name, m_current))
        accept();
}

}  // namespace grapnel
