/*
 * Builds the exam sheet window and wires it both ways to ExamSheetLogic. Widget signals and the
 * filtered key and focus events of the fields go into the logic, and the logic reaches back
 * through its callbacks. Every change in the logic ends in Refresh, which copies texts, locks, the
 * series list and the option choices onto the widgets; while it runs, m_refreshing keeps those
 * widget changes from being reported back as user edits. Unload, whether reached from the logic,
 * deactivation or the close box, calls the logic's Unload at most once per load and only hides the
 * window.
 */
#include "workstation/palette/CExamForm.h"

#include "workstation/palette/FormPlacement.h"

#include "workstation/core/WorkstationState.h"

#include "common/report_controls/WindowHandles.h"
#include "common/report_controls/WindowsKeys.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Leaves the widget alone when the text already matches, because setting it moves the caret and
// emits textChanged. The field handlers call TextWindowChanged even while m_refreshing is set.
// Widgets of any other type are ignored.
void SetFieldText(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (line->text() != text)
            line->setText(text);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        if (box->toPlainText() != text)
            box->setPlainText(text);
    }
}

// Locked fields become read-only rather than disabled, so they still show their text and take
// focus.
void SetLocked(QWidget* field, bool locked)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setReadOnly(locked);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(field))
        box->setReadOnly(locked);
}

}  // namespace

CExamForm::CExamForm(WorkstationState& state, IExamCapture& capture, IExamHost& host, IExamInputMethod& input,
                     std::filesystem::path programFolder, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(state, capture, host, input, std::move(programFolder))
{
    setObjectName(QStringLiteral("frmExam"));
    setWindowTitle(QStringLiteral("检查记录单"));

    auto* examFrame = new QGroupBox(QStringLiteral("检查信息"));
    auto* eg = new QGridLayout(examFrame);
    const char* labels[] = {"检查部位", "检查方法", "检查技术", "检查所见", "序列描述"};
    // Field 3 is a multi-line box 70 pixels high; every other field is a single line. All of them
    // report edits to the logic and pass key and focus events through eventFilter.
    for (int i = 0; i < ExamSheetLogic::kFields; ++i) {
        QWidget* field = nullptr;
        if (i == 3) {
            auto* box = new QPlainTextEdit;
            box->setFixedHeight(70);
            // m_handles is read when the signal fires, so registering the handle further down the
            // loop is early enough. TextWindowChanged runs on every change, Refresh's included;
            // TextChanged runs only on the user's.
            connect(box, &QPlainTextEdit::textChanged, this, [this, box, i] {
                m_logic.TextWindowChanged(m_handles[3]);
                if (!m_refreshing)
                    m_logic.TextChanged(i, box->toPlainText());
            });
            field = box;
        } else {
            auto* line = new QLineEdit;
            connect(line, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                m_logic.TextWindowChanged(m_handles[static_cast<std::size_t>(i)]);
                if (!m_refreshing)
                    m_logic.TextChanged(i, text);
            });
            field = line;
        }
        field->setObjectName(QStringLiteral("Text1_%1").arg(i));
        field->installEventFilter(this);
        m_fields[static_cast<std::size_t>(i)] = field;
        // The input method serves a text box by the handle it was registered under.
        m_handles[static_cast<std::size_t>(i)] = plinthos::RegisterWindowHandle(field);
        // Only fields 0-3 go in the exam frame; field 4 is placed in the series frame below,
        // beside labels[4].
        if (i < 4) {
            eg->addWidget(new QLabel(QString::fromUtf8(labels[i])), i, 0);
            eg->addWidget(field, i, 1);
        }
    }

    auto* seriesFrame = new QGroupBox(QStringLiteral("序列信息"));
    auto* sg = new QGridLayout(seriesFrame);
    m_series = new QComboBox;
    m_series->setObjectName(QStringLiteral("Combo1"));
    // activated is emitted only for a choice the user makes, so Refresh's setCurrentIndex never
    // reaches SeriesChosen.
    connect(m_series, &QComboBox::activated, this, [this](int index) { m_logic.SeriesChosen(index); });
    auto* newSeries = new QPushButton(QStringLiteral("新序列"));
    newSeries->setObjectName(QStringLiteral("Command1"));
    connect(newSeries, &QPushButton::clicked, this, [this] { m_logic.Command1_Click(); });
    sg->addWidget(new QLabel(QStringLiteral("检查序列")), 0, 0);
    sg->addWidget(m_series, 0, 1);
    sg->addWidget(newSeries, 0, 2);
    auto* compression = new QHBoxLayout;
    const char* compressionCaptions[] = {"不压缩", "无损压缩", "有损压缩"};
    for (int k = 0; k < 3; ++k) {
        auto* option = new QRadioButton(QString::fromUtf8(compressionCaptions[k]));
        option->setObjectName(QStringLiteral("Option1_%1").arg(k));
        // The option at index 1 is shown but can't be chosen.
        option->setEnabled(k != 1);
        connect(option, &QRadioButton::clicked, this, [this, k] {
            if (!m_refreshing)
                m_logic.Option1_Click(k);
        });
        m_compression[static_cast<std::size_t>(k)] = option;
        compression->addWidget(option);
    }
    sg->addLayout(compression, 1, 0, 1, 3);
    sg->addWidget(new QLabel(QString::fromUtf8(labels[4])), 2, 0);
    sg->addWidget(m_fields[4], 2, 1, 1, 2);

    auto* methodFrame = new QGroupBox;
    auto* ml = new QHBoxLayout(methodFrame);
    const char* methodCaptions[] = {"无", "拼音", "五笔"};
    for (int k = 0; k < 3; ++k) {
        auto* option = new QRadioButton(QString::fromUtf8(methodCaptions[k]));
        option->setObjectName(QStringLiteral("Option2_%1").arg(k));
        connect(option, &QRadioButton::clicked, this, [this, k] {
            if (!m_refreshing)
                m_logic.Option2_Click(k);
        });
        m_methods[static_cast<std::size_t>(k)] = option;
        ml->addWidget(option);
    }

    auto* save = new QPushButton(QStringLiteral("保存本次检查结果"));
    save->setObjectName(QStringLiteral("Command6"));
    auto* goOn = new QPushButton(QStringLiteral("继续采集图象"));
    goOn->setObjectName(QStringLiteral("Command5"));
    auto* abandon = new QPushButton(QStringLiteral("放弃保存本次检查结果"));
    abandon->setObjectName(QStringLiteral("Command4"));
    connect(save, &QPushButton::clicked, this, [this] { m_logic.Command6_Click(); });
    connect(goOn, &QPushButton::clicked, this, [this] { m_logic.Command5_Click(); });
    connect(abandon, &QPushButton::clicked, this, [this] { m_logic.Command4_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(goOn);
    buttons->addWidget(abandon);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(examFrame);
    layout->addWidget(seriesFrame);
    layout->addWidget(methodFrame);
    layout->addLayout(buttons);

    // The logic drives the form only through these callbacks: redraw, focus or insert into a field
    // by index, hide through Unload, and report visibility.
    m_logic.changed = [this] { Refresh(); };
    m_logic.focusField = [this](int f) { m_fields[static_cast<std::size_t>(f)]->setFocus(); };
    m_logic.insertAtCaret = [this](int f, const QString& word) {
        QWidget* field = m_fields[static_cast<std::size_t>(f)];
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->insert(word);  // also into a read-only box: the words are the method's
        else if (auto* box = qobject_cast<QPlainTextEdit*>(field))
            box->textCursor().insertText(word);
    };
    m_logic.close = [this] { Unload(); };
    m_logic.visible = [this] { return isVisible(); };
}

CExamForm::~CExamForm()
{
    // Cleared first so that nothing m_logic.Unload triggers lands back in this half-destroyed
    // widget.
    m_logic.changed = nullptr;
    m_logic.focusField = nullptr;
    m_logic.insertAtCaret = nullptr;
    m_logic.close = nullptr;
    m_logic.visible = nullptr;
    if (m_loaded)
        m_logic.Unload();
    // Every handle was registered in the constructor, so each is given back whether or not the
    // form was loaded.
    for (const auto handle : m_handles)
        plinthos::ReleaseWindowHandle(handle);
}

// Reads a field whatever its widget type; a widget of any other type yields an empty string.
QString CExamForm::FieldText(int index) const
{
    QWidget* field = m_fields[static_cast<std::size_t>(index)];
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(field))
        return box->toPlainText();
    return {};
}

void CExamForm::LoadAndShow()
{
    // Set before Load so that a close the logic asks for during Load still runs the logic's
    // Unload.
    m_loaded = true;
    m_logic.Load();
    // Centres only when first shown; a form that is already open stays where it is.
    if (!isVisible())
        CentreOnOwner(*this);
    show();
    raise();
    activateWindow();
}

void CExamForm::Refresh()
{
    m_refreshing = true;
    for (int i = 0; i < ExamSheetLogic::kFields; ++i) {
        SetFieldText(m_fields[static_cast<std::size_t>(i)], m_logic.Text(i));
        SetLocked(m_fields[static_cast<std::size_t>(i)], m_logic.Locked(i));
    }
    m_fields[4]->setEnabled(m_logic.DescriptionEnabled());
    // The combo is rebuilt only when its item count differs from the logic's list; an equal count
    // keeps the items and only moves the selection.
    if (m_series->count() != m_logic.Series().size()) {
        m_series->clear();
        m_series->addItems(m_logic.Series());
    }
    m_series->setCurrentIndex(m_logic.SelectedSeries());
    // Compression() and InputMethod() index three-element arrays, so each must be 0, 1 or 2.
    m_compression[static_cast<std::size_t>(m_logic.Compression())]->setChecked(true);
    m_methods[static_cast<std::size_t>(m_logic.InputMethod())]->setChecked(true);
    m_refreshing = false;
}

// Returns -1 for any object that is not a field, and eventFilter passes such objects straight on.
int CExamForm::FieldIndex(QObject* watched) const
{
    for (int i = 0; i < ExamSheetLogic::kFields; ++i)
        if (m_fields[static_cast<std::size_t>(i)] == watched)
            return i;
    return -1;
}

bool CExamForm::eventFilter(QObject* watched, QEvent* event)
{
    const int i = FieldIndex(watched);
    if (i >= 0) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // The key is turned into a Windows key code for the logic. A result of 0, meaning no
            // mapping, or a false from KeyDown lets the field handle the key as usual.
            const int vk = plinthos::WindowsKeyFromQt(key->key(), key->modifiers());
            if (vk != 0 && m_logic.KeyDown(i, vk))
                return true;  // taken by the input method or the field move
            break;
        }
        // The handle tells the logic which text box the input method should serve.
        case QEvent::FocusIn: m_logic.FocusIn(i, m_handles[static_cast<std::size_t>(i)]); break;
        case QEvent::FocusOut: m_logic.FocusOut(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CExamForm::Unload()
{
    // The flag makes a repeated Unload, such as deactivation after a close, only hide the window
    // without unloading the logic again.
    if (m_loaded) {
        m_loaded = false;
        m_logic.Unload();
    }
    hide();
}

void CExamForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Losing activation while shown closes the form, unless SetCloseOnDeactivate(false) was
    // called.
    if (event->type() == QEvent::ActivationChange && m_closeOnDeactivate && isVisible() && !isActiveWindow())
        Unload();
}

void CExamForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the widget itself; Unload hides it and tells the
    // logic.
    event->ignore();
    Unload();
}
