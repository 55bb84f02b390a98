/*
 * Edits an ExecuteRequestModel. The number and department edits write into the model on each
 * keystroke. The quick-input box on the right shows the model's QuickInput for whichever edit last
 * got the focus, and choosing a line inserts text only into the department edit. 添加 opens
 * CDictEditorDlg on the key that BeginEdit returns. accept is overridden, so 确定 runs the model's
 * Confirm, and the dialog closes as accepted only when that stores.
 */
#include "report_server/CExecuteRequestDlg.h"

#include "report_server/CDictEditorDlg.h"
#include "report_server/DictQuickInputBox.h"
#include "report_server/ElidedLabel.h"
#include "report_server/ExecuteRequestModel.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CExecuteRequestDlg::CExecuteRequestDlg(ExecuteRequestModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("执行检查单"));
    setFont(DeskFont());
    auto* group = new QGroupBox(QStringLiteral("执行检查单"), this);
    m_class = new QLineEdit(group);
    m_class->setReadOnly(true);
    // The read-only exam-class edit is painted with the window colour, so it looks inactive.
    QPalette readOnly = m_class->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_class->setPalette(readOnly);
    m_numberLabel = new ElidedLabel(group);
    m_number = new QLineEdit(group);
    m_department = new QLineEdit(group);
    for (QLineEdit* edit : {m_number, m_department}) {
        edit->setMaxLength(40);
        // The filter watches focus changes, which choose the field the quick-input box serves.
        edit->installEventFilter(this);
    }
    m_class->setObjectName(QStringLiteral("id1020"));
    m_numberLabel->setObjectName(QStringLiteral("id1046"));
    m_number->setObjectName(QStringLiteral("id1021"));
    m_department->setObjectName(QStringLiteral("id1022"));
    auto* form = new QGridLayout(group);
    form->addWidget(new QLabel(QStringLiteral("检查类型"), group), 0, 0);
    form->addWidget(m_class, 0, 1);
    form->addWidget(m_numberLabel, 1, 0);
    form->addWidget(m_number, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("执行科室"), group), 2, 0);
    form->addWidget(m_department, 2, 1);

    m_quick = new DictQuickInputBox(QStringLiteral("字典"), 1039, 1023, 1040, this);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    m_ok->setDefault(true);
    cancel->setAutoDefault(false);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);

    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addWidget(m_status);
    left->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    left->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(m_quick);
    resize(460, 260);

    // Only the model is updated here; Refresh is not called on typing.
    connect(m_number, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.SetNumber(text.toStdString()); });
    connect(m_department, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.SetDepartment(text.toStdString()); });
    connect(m_quick, &DictQuickInputBox::LineChosen, this, [this](int line) {
        auto choice = m_model.QuickInput().Choose(line);
        // Choose may yield nothing; a choice aimed at the number field is ignored. insert puts the
        // text at the cursor and replaces any selected text.
        if (choice && choice->target == ExecuteRequestModel::kDepartment)
            m_department->insert(QString::fromStdString(choice->text));
    });
    connect(m_quick, &DictQuickInputBox::AddClicked, this, &CExecuteRequestDlg::AddPhrases);
    connect(m_ok, &QPushButton::clicked, this, &CExecuteRequestDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    Refresh();
}

bool CExecuteRequestDlg::Run(ExecuteRequestModel& model, QWidget* parent)
{
    // When Open fails, nothing is shown and the result is false.
    if (!model.Open())
        return false;
    CExecuteRequestDlg dialog(model, parent);
    // True only when accept reached QDialog::accept, that is, when Confirm returned Stored; 取消 and
    // NotExecutable both give false.
    return dialog.exec() == QDialog::Accepted;
}

void CExecuteRequestDlg::Refresh()
{
    m_class->setText(QString::fromStdString(m_model.ExamClass()));
    m_numberLabel->setText(QString::fromStdString(m_model.NumberLabel()));
    m_quick->Refresh(m_model.QuickInput());
}

bool CExecuteRequestDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Any watched object other than the department edit counts as the number field; only these
        // two edits install this filter.
        int field = watched == m_department ? ExecuteRequestModel::kDepartment : ExecuteRequestModel::kNumber;
        m_model.QuickInput().FieldFocused(field, true);
        m_quick->Refresh(m_model.QuickInput());
    }
    return QDialog::eventFilter(watched, event);
}

void CExecuteRequestDlg::AddPhrases()
{
    // The box is refreshed before the empty check, so it shows the model's state whether or not
    // the editor opens.
    const std::string key = m_model.QuickInput().BeginEdit();
    m_quick->Refresh(m_model.QuickInput());
    if (key.empty())
        return;
    // The editor is modal. EndEdit runs after it closes, and the following refresh shows any
    // phrases it changed.
    CDictEditorDlg::Run(m_model.Dictionary(), key, this);
    m_model.QuickInput().EndEdit();
    m_quick->Refresh(m_model.QuickInput());
}

void CExecuteRequestDlg::accept()
{
    using Outcome = ExecuteRequestModel::Outcome;
    // Each outcome other than Stored keeps the dialog open or closes it as rejected. A missing
    // number or department moves the focus to that edit, NotExecutable rejects, and Failed shows
    // the model's LastProblem under the form.
    switch (m_model.Confirm()) {
    case Outcome::Stored:
        QDialog::accept();
        return;
    case Outcome::NeedNumber:
        m_number->setFocus();
        return;
    case Outcome::NeedDepartment:
        m_department->setFocus();
        return;
    case Outcome::NotExecutable:
        QDialog::reject();
        return;
    case Outcome::Failed:
        m_status->setText(QString::fromStdString(m_model.LastProblem()));
        return;
    }
}
