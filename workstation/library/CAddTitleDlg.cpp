/*
 * Builds the widgets of the name dialog and ties them to an AddTitleDialogLogic it does not own.
 * Typing feeds the logic's name and sets the OK button's state, OK runs Confirm, and Cancel
 * closes. Open reloads the logic for each use, and changeEvent closes the dialog once it loses
 * activation, except while Confirm is at work.
 */
#include "workstation/library/CAddTitleDlg.h"

#include "workstation/library/AddTitleDialogLogic.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CAddTitleDlg::CAddTitleDlg(AddTitleDialogLogic& logic, QWidget* owner)
    : QDialog(owner, Qt::Tool), m_logic(logic)
{
    setObjectName(QStringLiteral("addtitledlg"));
    setWindowTitle(AddTitleDialogLogic::kDefaultCaption);
    setModal(false);
    auto* frame = new QGroupBox(QStringLiteral("输入"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    m_text = new QLineEdit(frame);
    m_text->setObjectName(QStringLiteral("Text1"));
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->addWidget(m_text);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("Command1"));
    m_ok->setEnabled(false);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("Command2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(frame);
    all->addLayout(buttons);
    setMinimumWidth(320);

    // Every edit updates the logic first, so OkEnabled already sees the new text when the button
    // is set.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_logic.NameChanged(text);
        m_ok->setEnabled(m_logic.OkEnabled());
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
}

void CAddTitleDlg::Open(int operType)
{
    m_logic.Load(operType);
    setWindowTitle(m_logic.Caption());
    {
        // The blocker keeps the clearing from emitting textChanged. Load has already emptied the
        // logic's name, and the button is set from it a few steps below.
        const QSignalBlocker block(m_text);
        m_text->clear();
    }
    // The name box takes the keyboard before "确定" is disabled again: a disabled
    // button that still held it (clicked last time) would pass it on to "取消", and
    // showing the dialog would make that the button Enter presses.
    m_text->setFocus();
    m_ok->setEnabled(m_logic.OkEnabled());
    m_ok->setDefault(true);
    adjustSize();
    // Centred on the primary screen's free area rather than on the owner, after adjustSize so the
    // final size is the one centred.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    // The focus is set again after show and activation, which may have moved it.
    m_text->setFocus();
}

void CAddTitleDlg::Confirm()
{
    // A call with an empty name does nothing, even when it does not come through the enabled
    // button.
    if (!m_logic.OkEnabled())
        return;
    // While the logic runs, a message box it shows may take the activation; this flag keeps
    // changeEvent from closing the dialog behind that box.
    m_confirming = true;
    const bool done = m_logic.Confirm();
    m_confirming = false;
    if (done) {
        close();
        return;
    }
    // On a refusal the dialog takes the activation back and returns the keyboard to the name box
    // for a corrected name.
    activateWindow();
    m_text->setFocus();
}

void CAddTitleDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Like the form it stands for, the dialog goes when another window takes over.
    if (event->type() == QEvent::ActivationChange && !m_confirming && isVisible() && !isActiveWindow())
        QTimer::singleShot(0, this, [this] {
            // The check is repeated one event-loop turn later, so an activation lost only for a
            // moment, or a Confirm begun in between, does not close the dialog.
            if (!m_confirming && isVisible() && !isActiveWindow())
                close();
        });
}
