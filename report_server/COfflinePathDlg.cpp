/*
 * Shows the back path in one edit box and ends with accept on "关闭"; Text reads the edit box
 * afterwards, whatever the dialog's result.
 */
#include "report_server/COfflinePathDlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

COfflinePathDlg::COfflinePathDlg(const QString& backPath, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置离线存储器路径"));
    auto* group = new QGroupBox(QStringLiteral("输入"), this);
    m_edit = new QLineEdit(backPath, group);
    m_edit->setMinimumWidth(320);
    (new QVBoxLayout(group))->addWidget(m_edit);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    // The close box and Esc reject instead, but Text still returns whatever was typed.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(close, 0, Qt::AlignRight);
}

QString COfflinePathDlg::Text() const
{
    return m_edit->text();
}
