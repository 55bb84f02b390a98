/*
 * Builds the FTP settings dialog from a FtpConfigValues and reads the edited widgets back into a
 * new one. The constructor lays out five line edits made by one helper lambda, a device combo box
 * filled from FtpConfigForm::Devices and an unchecked clear box, with OK and Cancel wired to
 * accept and reject. Values then copies each widget's current text or check state.
 */
#include "intake/ftp/CFtpConfigDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CFtpConfigDlg::CFtpConfigDlg(const skiffle::FtpConfigValues& values, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("6000"));
    setWindowTitle(QStringLiteral("配置FTP服务器参数 ..."));
    auto* form = new QFormLayout;
    // Each edit gets the dialog as parent and its numeric id as object name before its labelled
    // row is added to the form.
    auto field = [&](const char* id, const QString& label, const QString& value) {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(QString::fromLatin1(id));
        form->addRow(label, edit);
        return edit;
    };
    m_host = field("6000", QStringLiteral("主机名:"), values.host);
    m_user = field("6001", QStringLiteral("登录用户:"), values.user);
    m_password = field("6002", QStringLiteral("密码:"), values.password);
    m_password->setEchoMode(QLineEdit::Password);
    m_temp = field("6003", QStringLiteral("路径:"), values.temp);
    m_database = field("6004", QStringLiteral("数据库:"), values.database);
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("6008"));
    m_device->addItems(skiffle::FtpConfigForm::Devices());
    // findText gives -1 when the stored device is not in the list, which leaves no item selected,
    // so Values then reads an empty device.
    m_device->setCurrentIndex(m_device->findText(values.device));
    form->addRow(QStringLiteral("设备名称:"), m_device);
    m_clear = new QCheckBox(QStringLiteral("清除当前记录、重新下载数据"), this);
    m_clear->setObjectName(QStringLiteral("6006"));
    // The box starts unchecked whatever values.clearRecord holds, so clearing must be chosen again
    // each time the dialog is shown.
    m_clear->setChecked(false);
    form->addRow(m_clear);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("IDOK"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("IDCANCEL"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Passing this makes the vertical layout the dialog's top layout; the form and the buttons sit
    // inside it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

skiffle::FtpConfigValues CFtpConfigDlg::Values() const
{
    skiffle::FtpConfigValues values;
    values.host = m_host->text();
    values.user = m_user->text();
    values.password = m_password->text();
    values.temp = m_temp->text();
    values.database = m_database->text();
    values.device = m_device->currentText();
    values.clearRecord = m_clear->isChecked();
    return values;
}
