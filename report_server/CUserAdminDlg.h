#pragma once
// The user administration dialog ("用户管理员"): the Qt face of UserAdminModel. It
// mirrors the model after every action and shows in a message box only what the
// model reports beyond a silent refusal (no password, text outside the code page,
// a failed write of the user file). "保存" and "放弃" only close it: every stored
// change was written by "修改" or "删除". UI thread only.

#include "report_server/UserAdminModel.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CUserAdminDlg : public QDialog {
    Q_OBJECT
public:
    CUserAdminDlg(UserAdminModel& model, QString baseFolder, QWidget* parent = nullptr);

    // The widgets, for tests that drive the face.
    QListWidget* UserList() const { return m_users; }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* CodeEdit() const { return m_code; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QCheckBox* ClearPasswordBox() const { return m_clearPassword; }
    QComboBox* List(UserAdminModel::ListKind kind) const;
    QPushButton* ListEditButton(UserAdminModel::ListKind kind) const;
    QPushButton* NewButton() const { return m_new; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* DeleteButton() const { return m_delete; }

private:
    void Refresh();
    void Report(UserAdminModel::Outcome outcome);
    void EditList(UserAdminModel::ListKind kind);

    UserAdminModel& m_model;
    QString m_baseFolder;
    QListWidget* m_users = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_clearPassword = nullptr;
    std::array<QComboBox*, 3> m_lists{};
    std::array<QPushButton*, 3> m_listButtons{};
    QPushButton* m_new = nullptr;
    QPushButton* m_modify = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_refreshing = false;
};
