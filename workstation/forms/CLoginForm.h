#pragma once
// The login box "用户登录": user name (list and editable text), masked password,
// the locked password-change fields, "确定" and "取消". It holds the user's input
// only: "确定" raises OkClicked with the password, "取消" raises CancelClicked,
// and closing it in any way raises Unloaded once. The main window decides the
// rest. Owned by the main window, modeless, opened over it; UI thread only.

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit CLoginForm(QWidget* owner);

    QComboBox* UserList() const { return m_user; }
    QLineEdit* Password() const { return m_password; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // Closes the box without raising Unloaded (the main window unloads it itself).
    void UnloadQuietly();
    // Makes a hidden box as new (empty list and password, "确定" enabled), so the
    // main window can keep one box and load it again.
    void Reset();

signals:
    void OkClicked(const QString& password);
    void CancelClicked();
    void Unloaded();

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish();

    QComboBox* m_user;
    QLineEdit* m_password;
    QCheckBox* m_change;
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmPassword;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_finished = false;
};
