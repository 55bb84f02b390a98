/*
 * Builds the registration desk's widgets and keeps them in step with a RegistrationDesk. Each
 * control is registered in m_controls under its numeric id, and user input is handed to the desk.
 * Refresh then copies the desk's texts, read-only flags, enabled buttons, shown state and
 * quick-input list back onto the widgets. Button clicks and patient-field edits go through Act,
 * which runs the desk call, refreshes and emits StatusChanged. Focus changes reach the desk
 * through the event filter on each line edit. The dictionary editor and the execution dialog are
 * run from here, and the desk is told when they finish.
 */
#include "report_server/RegistrationDeskPane.h"

#include "report_server/CDictEditorDlg.h"
#include "report_server/CExecuteRequestDlg.h"
#include "report_server/DictQuickInputBox.h"
#include "report_server/ExecuteRequestModel.h"
#include "report_server/RegistrationDesk.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

struct Labelled {
    int id;
    const char* label;
};

constexpr Labelled kStateLabels[] = {{1032, "申请发出"}, {1033, "执行申请"}, {1034, "写报告"}, {1035, "确认报告"}};

// Converts a UTF-8 std::string from the desk into a QString.
QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

RegistrationDeskPane::RegistrationDeskPane(RegistrationDesk& desk, QWidget* parent) : QWidget(parent), m_desk(desk)
{
    setFont(DeskFont());
    m_editablePalette = palette();
    m_readOnlyPalette = palette();
    // Read-only fields take the window colour as their base, so they look like the background
    // rather than an input box.
    m_readOnlyPalette.setColor(QPalette::Base, m_readOnlyPalette.color(QPalette::Window));

    // The quick-input box creates its own caption, list and add button. Registering them under
    // 1038, 1023 and 1024 lets Control and the desk's focus requests reach them like any other
    // control.
    m_quick = new DictQuickInputBox(QStringLiteral("词典*快速输入方式"), 1038, 1023, 1024, this);
    m_controls[1038] = m_quick->Caption();
    m_controls[1023] = m_quick->List();
    m_controls[1024] = m_quick->AddButton();
    connect(m_quick, &DictQuickInputBox::LineChosen, this, &RegistrationDeskPane::ChooseLine);
    connect(m_quick, &DictQuickInputBox::AddClicked, this, &RegistrationDeskPane::AddPhrases);

    auto* right = new QVBoxLayout;
    right->addWidget(BuildCommands());
    right->addWidget(BuildStateGroup());
    right->addWidget(m_quick, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BuildPatientGroup(), 3);
    layout->addWidget(BuildRequestGroup(), 3);
    layout->addLayout(right, 2);
    // Runs after every Build step, because Refresh dereferences the command buttons and state
    // radios without a null check.
    Refresh();
}

QLineEdit* RegistrationDeskPane::AddField(int id)
{
    auto* edit = new QLineEdit;
    // The object name id<n>, for example id1003, lets the widget be found by its control id.
    edit->setObjectName(QStringLiteral("id%1").arg(id));
    edit->setMaxLength(RegistrationDesk::MaxLength(id));
    edit->installEventFilter(this);
    m_controls[id] = edit;
    // textEdited fires only for user typing, not for setText, so Refresh writing a field does not
    // feed back into the desk. m_refreshing also drops any edit that arrives while a refresh is
    // under way.
    connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (m_refreshing)
            return;
        // Patient fields, with ids up to kName, go through Act, so the desk's reaction is mirrored
        // and the status emitted. Later fields only store their text and trigger no refresh.
        if (id <= RegistrationDesk::kName)
            Act([&] { m_desk.PatientFieldEdited(id, text.toStdString()); });
        else
            m_desk.SetText(id, text.toStdString());
    });
    return edit;
}

QPushButton* RegistrationDeskPane::AddButton(int id, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("id%1").arg(id));
    // Auto-default is off, so the button is not made a default button that Enter could press.
    button->setAutoDefault(false);
    m_controls[id] = button;
    return button;
}

QWidget* RegistrationDeskPane::BuildPatientGroup()
{
    auto* group = new QGroupBox(QStringLiteral("病人基本信息"));
    auto* grid = new QGridLayout(group);
    int row = 0;
    // Relies on the patient ids kPatientId..kAddress being contiguous. Each id gets one grid row,
    // so row ends one past the last field.
    for (int id = RegistrationDesk::kPatientId; id <= RegistrationDesk::kAddress; ++id, ++row) {
        auto* label = new QLabel(QString::fromUtf8(RegistrationDesk::FieldLabel(id)), group);
        m_labels.push_back(label);
        grid->addWidget(label, row, 0);
        grid->addWidget(AddField(id), row, 1);
    }
    auto* next = AddButton(1040, QStringLiteral(">"), group);
    auto* previous = AddButton(1041, QStringLiteral("<"), group);
    connect(next, &QPushButton::clicked, this, [this] { Act([&] { m_desk.NextPatient(); }); });
    connect(previous, &QPushButton::clicked, this, [this] { Act([&] { m_desk.PreviousPatient(); }); });
    auto* moves = new QHBoxLayout;
    moves->addStretch(1);
    moves->addWidget(previous);
    moves->addWidget(next);
    // The move buttons take the row after the last field across both columns. The stretch on the
    // row after that pushes the group's content to the top.
    grid->addLayout(moves, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);
    return group;
}

QWidget* RegistrationDeskPane::BuildRequestGroup()
{
    auto* group = new QGroupBox(QStringLiteral("申请信息"));
    auto* grid = new QGridLayout(group);
    int row = 0;
    for (int id = RegistrationDesk::kExamNo; id <= RegistrationDesk::kReqPhysician; ++id, ++row) {
        auto* label = new QLabel(QString::fromUtf8(RegistrationDesk::FieldLabel(id)), group);
        m_labels.push_back(label);
        grid->addWidget(label, row, 0);
        grid->addWidget(AddField(id), row, 1);
    }
    auto* time = new QLabel(group);
    time->setObjectName(QStringLiteral("id1044"));
    // The request time is a QLabel, not a field. Field returns null for it, and Refresh writes its
    // text through the QLabel branch.
    m_controls[RegistrationDesk::kReqDateTime] = time;
    auto* next = AddButton(1042, QStringLiteral(">"), group);
    auto* previous = AddButton(1043, QStringLiteral("<"), group);
    connect(next, &QPushButton::clicked, this, [this] { Act([&] { m_desk.NextRequest(); }); });
    connect(previous, &QPushButton::clicked, this, [this] { Act([&] { m_desk.PreviousRequest(); }); });
    auto* moves = new QHBoxLayout;
    moves->addWidget(time, 1);
    moves->addWidget(previous);
    moves->addWidget(next);
    grid->addLayout(moves, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);
    return group;
}

QWidget* RegistrationDeskPane::BuildCommands()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    struct Command {
        int id;
        const char* text;
    };
    const Command commands[] = {{1026, "创建申请单"}, {1027, "保存申请单"}, {1028, "执行申请单"},
                                {1029, "放弃新建检查申请单"}, {1030, "删除当前已创建的申请单"},
                                {1036, "用户管理员"}, {1031, "关闭系统"}};
    for (const Command& c : commands)
        column->addWidget(AddButton(c.id, QString::fromUtf8(c.text), box));
    // Button(id) finds the buttons that AddButton registered in the loop above, so these connects
    // must come after it.
    connect(Button(1026), &QPushButton::clicked, this, [this] { Act([&] { m_desk.Create(); }); });
    connect(Button(1027), &QPushButton::clicked, this, [this] { Act([&] { m_desk.Save(); }); });
    // Execute, user admin and shut-down bypass Act. Execute does its own refresh and status, and
    // the other two only raise signals for the owner.
    connect(Button(1028), &QPushButton::clicked, this, &RegistrationDeskPane::Execute);
    connect(Button(1029), &QPushButton::clicked, this, [this] { Act([&] { m_desk.Abandon(); }); });
    connect(Button(1030), &QPushButton::clicked, this, [this] { Act([&] { m_desk.Delete(); }); });
    connect(Button(1036), &QPushButton::clicked, this, &RegistrationDeskPane::UserAdminRequested);
    connect(Button(1031), &QPushButton::clicked, this, &RegistrationDeskPane::ShutDownRequested);
    return box;
}

QWidget* RegistrationDeskPane::BuildStateGroup()
{
    auto* group = new QGroupBox(QStringLiteral("检查单状态"));
    auto* column = new QVBoxLayout(group);
    for (const Labelled& s : kStateLabels) {
        auto* radio = new QRadioButton(QString::fromUtf8(s.label), group);
        radio->setObjectName(QStringLiteral("id%1").arg(s.id));
        // They only show the request's state: no click, no keyboard focus.
        radio->setAutoExclusive(false);
        radio->setAttribute(Qt::WA_TransparentForMouseEvents);
        radio->setFocusPolicy(Qt::NoFocus);
        m_controls[s.id] = radio;
        column->addWidget(radio);
    }
    return group;
}

QWidget* RegistrationDeskPane::Control(int id) const
{
    auto it = m_controls.find(id);
    // Gives null for an id that was never registered. Field, Button and StateRadio then also give
    // null, as they do when the widget has another type.
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* RegistrationDeskPane::Field(int id) const
{
    return qobject_cast<QLineEdit*>(Control(id));
}

QPushButton* RegistrationDeskPane::Button(int id) const
{
    return qobject_cast<QPushButton*>(Control(id));
}

QRadioButton* RegistrationDeskPane::StateRadio(int id) const
{
    return qobject_cast<QRadioButton*>(Control(id));
}

void RegistrationDeskPane::Act(const std::function<void()>& action)
{
    // The order matters: the desk changes first, then the widgets are mirrored, then the status
    // text read after both is emitted.
    action();
    Refresh();
    emit StatusChanged(Q(m_desk.StatusText()));
}

void RegistrationDeskPane::Refresh()
{
    // Re-entry happens when work inside the loop calls Refresh again. For example, setFocus below
    // fires FocusIn, whose filter tells the desk and refreshes. The inner call only sets m_again,
    // and the outer loop makes another pass.
    if (m_refreshing) {
        m_again = true;
        return;
    }
    m_refreshing = true;
    do {
        m_again = false;
        for (int id : RegistrationDesk::FieldIds()) {
            const QString text = Q(m_desk.Text(id));
            if (QLineEdit* edit = Field(id)) {
                // Text is written only when it differs, which keeps the caret and selection of a
                // field being typed in, since setText moves the caret to the end.
                if (edit->text() != text) {
                    QSignalBlocker block(edit);
                    edit->setText(text);
                }
                const bool readOnly = m_desk.IsReadOnly(id);
                edit->setReadOnly(readOnly);
                edit->setPalette(readOnly ? m_readOnlyPalette : m_editablePalette);
            } else if (auto* label = qobject_cast<QLabel*>(Control(id))) {
                label->setText(text);
            }
        }
        for (int id : {RegistrationDesk::kCreate, RegistrationDesk::kSave, RegistrationDesk::kExecute,
                       RegistrationDesk::kAbandon, RegistrationDesk::kDelete})
            Button(id)->setEnabled(m_desk.IsEnabled(id));
        for (const Labelled& s : kStateLabels)
            StateRadio(s.id)->setChecked(static_cast<int>(m_desk.ShownState()) == s.id);
        m_quick->Refresh(m_desk.QuickInput());
        // A focus request names a control id and may ask for the text to be selected. An id with
        // no widget is ignored.
        if (auto focus = m_desk.TakeFocusRequest()) {
            if (QWidget* widget = Control(focus->id)) {
                widget->setFocus(Qt::OtherFocusReason);
                if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && focus->selectAll)
                    edit->selectAll();
            }
        }
    } while (m_again);
    m_refreshing = false;
}

bool RegistrationDeskPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Only the line edits from AddField have this filter, so searching by widget finds the
        // field's id. The event is always passed on, never consumed.
        for (const auto& [id, widget] : m_controls) {
            if (widget == watched) {
                m_desk.FieldFocused(id);
                Refresh();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RegistrationDeskPane::ChooseLine(int line)
{
    // Choose gives nothing for a line it cannot use. Otherwise the choice names a target field and
    // the text to put there.
    auto choice = m_desk.QuickInput().Choose(line);
    if (!choice)
        return;
    QLineEdit* edit = Field(choice->target);
    // When the target field is missing or read-only, nothing changes.
    if (!edit || edit->isReadOnly())
        return;
    edit->insert(Q(choice->text));  // replaces the selection, or goes in at the caret
    // The field's whole new text is stored in the desk, because insert changed only the widget.
    m_desk.SetText(choice->target, edit->text().toStdString());
    Refresh();
}

void RegistrationDeskPane::AddPhrases()
{
    DictQuickInput& quick = m_desk.QuickInput();
    const std::string key = quick.BeginEdit();
    // The list is refreshed before the empty-key check, so the box shows what BeginEdit left even
    // when editing does not go ahead.
    m_quick->Refresh(quick);
    if (key.empty())
        return;
    CDictEditorDlg::Run(m_desk.Tables().dictionary, key, this);
    // EndEdit runs after the editor returns, and Refresh runs after it so the list shows the
    // edited phrases.
    quick.EndEdit();
    Refresh();
}

void RegistrationDeskPane::Execute()
{
    std::optional<std::string> examNo = m_desk.BeginExecute();
    if (examNo) {
        // The model works on the request and dictionary tables, for the exam number the desk
        // handed out.
        ExecuteRequestModel model(m_desk.Tables().requests, m_desk.Tables().dictionary, *examNo, m_desk.GetClock());
        bool executed = CExecuteRequestDlg::Run(model, this);
        // EndExecute is reached only after BeginExecute gave an exam number. It is passed whether
        // the dialog reported the request as executed.
        m_desk.EndExecute(executed);
    }
    // Refresh and the status run even when BeginExecute gave nothing, so any status the desk set
    // is still shown.
    Refresh();
    emit StatusChanged(Q(m_desk.StatusText()));
}
