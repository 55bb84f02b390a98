#include "workstation/forms/CLoginForm.h"

#include "workstation/forms/FramePictureStyle.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>


namespace {

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

CLoginForm::CLoginForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("login"));
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    auto* frame = new QGroupBox(QStringLiteral("用户"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    // The style's own frame, its border drawn in bands so that the raster engine
    // keeps it on this thread (waking its thread pool cost 0.5-1 ms on this frame).
    auto* frameStyle = new FramePictureStyle;
    frameStyle->setParent(frame);
    frame->setStyle(frameStyle);
    m_user = new QComboBox(frame);
    m_user->setObjectName(QStringLiteral("Combo1"));
    m_user->setEditable(true);
    m_user->setInsertPolicy(QComboBox::NoInsert);
    m_password = new QLineEdit(frame);
    m_password->setObjectName(QStringLiteral("Text2"));
    m_password->setEchoMode(QLineEdit::Password);
    // Changing a password has no command on the link: the box offers it locked.
    m_change = new QCheckBox(QStringLiteral("修改密码"), frame);
    m_change->setObjectName(QStringLiteral("Check1"));
    m_change->setEnabled(false);
    m_newPassword = new QLineEdit(frame);
    m_newPassword->setObjectName(QStringLiteral("Text3"));
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_newPassword->setEnabled(false);
    m_confirmPassword = new QLineEdit(frame);
    m_confirmPassword->setObjectName(QStringLiteral("Text4"));
    m_confirmPassword->setEchoMode(QLineEdit::Password);
    // Every character of a password shows as "*", whatever the style would draw.
    for (QLineEdit* field : {m_password, m_newPassword, m_confirmPassword})
        field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    m_confirmPassword->setEnabled(false);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(NamedLabel(QStringLiteral("Label1"), QStringLiteral("用户代码"), frame), 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(NamedLabel(QStringLiteral("Label2"), QStringLiteral("密码"), frame), 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_change, 2, 1);
    grid->addWidget(NamedLabel(QStringLiteral("Label3"), QStringLiteral("新密码"), frame), 3, 0);
    grid->addWidget(m_newPassword, 3, 1);
    grid->addWidget(NamedLabel(QStringLiteral("Label4"), QStringLiteral("确认密码"), frame), 4, 0);
    grid->addWidget(m_confirmPassword, 4, 1);

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("Command1"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    m_cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));

    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_change);
    setTabOrder(m_change, m_newPassword);
    setTabOrder(m_newPassword, m_confirmPassword);
    setTabOrder(m_confirmPassword, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_ok->isEnabled())
            emit OkClicked(m_password->text());
    });
    connect(m_cancel, &QPushButton::clicked, this, &CLoginForm::CancelClicked);
    adjustSize();
}

void CLoginForm::UnloadQuietly()
{
    m_finished = true;
    hide();
}

void CLoginForm::Reset()
{
    // Only what holds something is emptied: a box made new (the first load) is left
    // alone, as clearing an empty combo box or text box still lays its text out
    // again, on the road to the login box.
    if (m_user->count() > 0)
        m_user->clear();
    if (!m_user->currentText().isEmpty())
        m_user->setEditText(QString());
    for (QLineEdit* field : {m_password, m_newPassword, m_confirmPassword})
        if (!field->text().isEmpty())
            field->clear();
    m_ok->setEnabled(true);
    m_finished = false;
}

void CLoginForm::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit Unloaded();
}

void CLoginForm::done(int result)
{
    // Escape or the window's own closing: the box unloads. "确定" does not close it.
    QDialog::done(result);
    Finish();
}

void CLoginForm::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        Finish();
}
