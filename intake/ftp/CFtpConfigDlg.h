#pragma once
// The settings dialog (6000, "配置FTP服务器参数 ..."): host, user, masked password,
// remote pattern, database, scanner format list and the "clear the record" check
// box, shown with FtpConfigValues and read back on OK. The thin Qt face of
// FtpConfigForm; UI thread.

#include "intake/ftp/FtpConfigForm.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CFtpConfigDlg : public QDialog {
public:
    explicit CFtpConfigDlg(const skiffle::FtpConfigValues& values, QWidget* parent = nullptr);

    skiffle::FtpConfigValues Values() const;

private:
    QLineEdit* m_host;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_temp;
    QLineEdit* m_database;
    QComboBox* m_device;
    QCheckBox* m_clear;
};
