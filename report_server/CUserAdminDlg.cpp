/*
 * Presents a UserAdminModel: the user list, the selected user's name, code, password and
 * clear-password box, and three combo boxes for the department, group and device lists, each with
 * a button that opens the list editor on that list's file. Every edit or button press is passed to
 * the model and followed by Refresh, which copies the model's state back into the widgets; Modify
 * and Delete also report their outcome. The model is opened in the constructor, and a list that
 * was edited and written is reloaded into it. "保存" accepts the dialog and "放弃" rejects it.
 */
#include "report_server/CUserAdminDlg.h"

#include "platform/loop/IMessageBox.h"
#include "report_server/CListEditorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using Kind = UserAdminModel::ListKind;
using Outcome = UserAdminModel::Outcome;

namespace {

// This order gives each kind's position in m_lists and m_listButtons; List and ListEditButton
// index by the enum's value, so the two agree only while each kind's value equals its position
// here.
constexpr std::array<Kind, 3> kKinds = {Kind::Department, Kind::Group, Kind::Device};

}  // namespace

CUserAdminDlg::CUserAdminDlg(UserAdminModel& model, QString baseFolder, QWidget* parent)
    : QDialog(parent), m_model(model), m_baseFolder(std::move(baseFolder))
{
    setWindowTitle(QStringLiteral("用户管理员"));

    auto* usersBox = new QGroupBox(QStringLiteral("用户表"), this);
    m_users = new QListWidget(usersBox);
    (new QVBoxLayout(usersBox))->addWidget(m_users);

    auto* propertiesBox = new QGroupBox(QStringLiteral("属性"), this);
    auto* form = new QFormLayout(propertiesBox);
    m_name = new QLineEdit(propertiesBox);
    m_code = new QLineEdit(propertiesBox);
    m_password = new QLineEdit(propertiesBox);
    m_password->setEchoMode(QLineEdit::Password);
    m_clearPassword = new QCheckBox(QStringLiteral("清除密码"), propertiesBox);
    form->addRow(QStringLiteral("用户名"), m_name);
    form->addRow(QStringLiteral("用户代码"), m_code);
    form->addRow(QStringLiteral("密码"), m_password);
    form->addRow(QString(), m_clearPassword);
    const QString labels[] = {QStringLiteral("部门"), QStringLiteral("检查组"),
                              QStringLiteral("检查设备")};
    for (size_t i = 0; i < kKinds.size(); ++i) {
        m_lists[i] = new QComboBox(propertiesBox);
        m_lists[i]->setMinimumContentsLength(12);
        m_listButtons[i] = new QPushButton(QStringLiteral("*"), propertiesBox);
        m_listButtons[i]->setFixedWidth(28);
        m_listButtons[i]->setAutoDefault(false);
        auto* row = new QHBoxLayout;
        row->addWidget(m_lists[i], 1);
        row->addWidget(m_listButtons[i]);
        form->addRow(labels[i], row);
        Kind kind = kKinds[i];
        // activated fires only on a user's choice, not on Refresh's setCurrentIndex, so this needs
        // no m_refreshing check.
        connect(m_lists[i], &QComboBox::activated, this, [this, kind](int index) {
            m_model.SelectListLine(kind, index);
            Refresh();
        });
        connect(m_listButtons[i], &QPushButton::clicked, this, [this, kind] { EditList(kind); });
    }

    m_new = new QPushButton(QStringLiteral("新建"), this);
    m_modify = new QPushButton(QStringLiteral("修改"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    auto* discard = new QPushButton(QStringLiteral("放弃"), this);
    for (QPushButton* button : {m_new, m_modify, m_delete, save, discard})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_new, m_modify, m_delete})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(discard);

    auto* columns = new QHBoxLayout;
    columns->addWidget(usersBox, 1);
    columns->addWidget(propertiesBox, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    // Refresh's clear and setCurrentRow change the current row, so the m_refreshing check keeps
    // them from reaching SelectUser.
    connect(m_users, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing)
            return;
        m_model.SelectUser(row);
        Refresh();
    });
    // textEdited, unlike textChanged, is not raised by setText, so Refresh's writes do not loop
    // back into the model.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.SetName(text.toStdString());
        Refresh();
    });
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.SetCode(text.toStdString());
        Refresh();
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.SetPassword(text.toStdString());
        Refresh();
    });
    connect(m_clearPassword, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.SetClearPassword(checked);
        Refresh();
    });
    connect(m_new, &QPushButton::clicked, this, [this] {
        m_model.New();
        Refresh();
    });
    connect(m_modify, &QPushButton::clicked, this, [this] {
        Outcome outcome = m_model.Modify();
        // Refresh runs before Report, so the message box appears over the updated state.
        Refresh();
        Report(outcome);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        Outcome outcome = m_model.Delete();
        Refresh();
        Report(outcome);
    });
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(discard, &QPushButton::clicked, this, &QDialog::reject);

    m_model.Open();
    // Each list problem gets its own warning box before the first Refresh.
    for (const std::string& problem : m_model.ListProblems())
        platform::ShowMessage(QString::fromStdString(problem), windowTitle(),
                              platform::MessageBoxStyle::kIconWarning, this);
    Refresh();
}

QComboBox* CUserAdminDlg::List(Kind kind) const
{
    return m_lists[static_cast<size_t>(kind)];
}

QPushButton* CUserAdminDlg::ListEditButton(Kind kind) const
{
    return m_listButtons[static_cast<size_t>(kind)];
}

void CUserAdminDlg::Refresh()
{
    m_refreshing = true;
    const auto& lines = m_model.UserLines();
    // The list is cleared only when its length changed; otherwise each row's text is updated in
    // place. Worked: 5 rows and 5 lines update 5 texts, while 5 rows and 6 lines clear the list
    // and add 6 items.
    if (m_users->count() != static_cast<int>(lines.size()))
        m_users->clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        QString text = QString::fromStdString(lines[i]);
        if (static_cast<int>(i) < m_users->count())
            m_users->item(static_cast<int>(i))->setText(text);
        else
            m_users->addItem(text);
    }
    m_users->setCurrentRow(m_model.SelectedUser());

    auto set = [](QLineEdit* edit, const std::string& text) {
        QString wanted = QString::fromStdString(text);
        if (edit->text() != wanted)
            edit->setText(wanted);
    };
    set(m_name, m_model.Name());
    set(m_code, m_model.Code());
    set(m_password, m_model.Password());
    m_clearPassword->setChecked(m_model.ClearPassword());

    bool editable = m_model.EditsEnabled();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_name, m_code, m_password, m_clearPassword})
        widget->setEnabled(editable);
    for (size_t i = 0; i < kKinds.size(); ++i) {
        QComboBox* combo = m_lists[i];
        QStringList items;
        for (const std::string& line : m_model.ListLines(kKinds[i]))
            items << QString::fromStdString(line);
        QStringList shown;
        for (int k = 0; k < combo->count(); ++k)
            shown << combo->itemText(k);
        // The combo is refilled only when its items differ from the model's lines, so a Refresh
        // after each keystroke does not rebuild every combo.
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        combo->setCurrentIndex(m_model.ListSelection(kKinds[i]));
        combo->setEnabled(editable);
    }
    m_modify->setEnabled(m_model.ModifyEnabled());
    m_delete->setEnabled(m_model.DeleteEnabled());
    m_refreshing = false;
}

void CUserAdminDlg::Report(Outcome outcome)
{
    QString text;
    switch (outcome) {
    // Stored needs no message, and Refused and NameTaken are not reported here.
    case Outcome::Stored:
    case Outcome::Refused:
    case Outcome::NameTaken:
        return;
    case Outcome::NeedsPassword:
        text = QStringLiteral("请输入密码，或选中“清除密码”保存空密码。");
        break;
    case Outcome::BadText:
        text = QStringLiteral("用户名、用户代码或密码中有无法保存的字符。");
        break;
    case Outcome::WriteFailed:
        text = QStringLiteral("用户文件写入失败：") +
               QString::fromStdString(m_model.WriteStatus().text());
        break;
    }
    // Each of the three cases that break out of the switch shows one warning with its own text.
    platform::ShowMessage(text, windowTitle(), platform::MessageBoxStyle::kIconWarning, this);
}

void CUserAdminDlg::EditList(Kind kind)
{
    // The list file is the kind's file name joined to the base folder given to the constructor.
    CListEditorDlg editor(QDir(m_baseFolder).filePath(QString::fromUtf8(UserAdminModel::ListFileName(kind))),
                          this);
    // Only an accepted editor reloads the list: CListEditorDlg turns a failed write into Rejected,
    // so the model never reloads a file that was not written.
    if (editor.exec() == QDialog::Accepted) {
        m_model.ReloadList(kind);
        Refresh();
    }
}
