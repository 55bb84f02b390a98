/*
 * Builds the template code editor window and passes each user action to the owned
 * TemplateCodeEditor, then copies that editor's state back onto the widgets. Button clicks, list
 * clicks, Text2 changes and the key and mouse events caught by eventFilter all go through Run: it
 * hands the text box's caret to the logic, runs one logic step, then calls Refresh. m_refreshing
 * keeps the signals that Refresh itself raises from going back into the logic. m_busy stops
 * changeEvent from hiding the window while a step is still running. The logic reaches the window
 * through the close and focusText2 callbacks set in the constructor.
 */
#include "workstation/template_editor/CEditContentDlg.h"

#include "platform/loop/WindowPlacement.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Button() later finds buttons by the object name set here, so each name has to stay unique among
// the window's children.
QPushButton* MakeButton(const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromUtf8(caption));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

CEditContentDlg::CEditContentDlg(IReportContentControl& content, const QString& templatePath, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(content, templatePath)
{
    setObjectName(QStringLiteral("editcontentdlg"));
    setWindowTitle(QStringLiteral("编辑模板代码 ..."));
    // When the logic calls close(), the window is deleted later; Closed() tells the owner not to
    // show it again.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* codeFrame = new QGroupBox(QStringLiteral("摸板源代码"));
    m_text1 = new QPlainTextEdit;
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key events reach the text box itself, but mouse events reach its viewport, so both get the
    // filter and eventFilter tells them apart by the watched object.
    m_text1->installEventFilter(this);
    m_text1->viewport()->installEventFilter(this);
    auto* codeLayout = new QVBoxLayout(codeFrame);
    codeLayout->addWidget(m_text1);

    auto* optionFrame = new QGroupBox(QStringLiteral("选项编辑"));
    m_list1 = new QListWidget;
    m_list1->setObjectName(QStringLiteral("List1"));
    m_text2 = new QLineEdit;
    m_text2->setObjectName(QStringLiteral("Text2"));
    m_add = MakeButton("Command3", "添加");
    m_delete = MakeButton("Command4", "删除");
    m_change = MakeButton("Command7", "修改");
    m_insertLiteral = MakeButton("Command5", "插入字串对象");
    m_insertObject = MakeButton("Command6", "插入选择对象");
    auto* optionButtons = new QHBoxLayout;
    optionButtons->addWidget(m_add);
    optionButtons->addWidget(m_delete);
    optionButtons->addWidget(m_change);
    auto* optionLayout = new QVBoxLayout(optionFrame);
    optionLayout->addWidget(m_list1);
    optionLayout->addWidget(m_text2);
    optionLayout->addLayout(optionButtons);
    optionLayout->addWidget(m_insertLiteral);
    optionLayout->addWidget(m_insertObject);

    m_save = MakeButton("Command1", "保存");
    m_cancel = MakeButton("Command2", "放弃");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_save);
    bottom->addWidget(m_cancel);

    auto* frames = new QHBoxLayout;
    frames->addWidget(codeFrame, 3);
    frames->addWidget(optionFrame, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(bottom);
    resize(640, 420);

    // User typing gives the whole text and the caret to the logic directly, without Run;
    // setPlainText in Refresh also raises this signal, which the m_refreshing check ignores.
    connect(m_text1, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        m_logic.CodeChanged(WidgetText(), m_text1->textCursor().selectionStart());
        Refresh();
    });
    connect(m_list1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Run([&] { m_logic.List1_Click(m_list1->row(item)); }); });
    connect(m_text2, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_refreshing)
            Run([&] { m_logic.Text2_Change(text); });
    });
    connect(m_add, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command3_Click(); }); });
    connect(m_delete, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command4_Click(); }); });
    connect(m_change, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command7_Click(); }); });
    connect(m_insertLiteral, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command5_Click(); }); });
    connect(m_insertObject, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command6_Click(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command1_Click(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Run([this] { m_logic.Command2_Click(); }); });
    m_logic.focusText2 = [this] { m_text2->setFocus(); };
    m_logic.close = [this] { close(); };
}

QPushButton* CEditContentDlg::Button(const char* name) const
{
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

void CEditContentDlg::LoadAndShow()
{
    // Loading comes before Refresh so that the window shows the loaded text and lock before it
    // appears.
    m_logic.Load();
    Refresh();
    // Over the main window that opened it, wherever it stands.
    platform::CentreOnOwner(*this);
    ShowAgain();
}

void CEditContentDlg::ShowAgain()
{
    // raise and activate bring a hidden editor to the front, and once it is active changeEvent can
    // hide it again when it loses activation.
    show();
    raise();
    activateWindow();
}

template <class F> void CEditContentDlg::Run(F&& step)
{
    // A step started from a signal that Refresh raised is dropped.
    if (m_refreshing)
        return;
    // While m_busy is set, a message box shown by the step can take activation without changeEvent
    // hiding the window.
    m_busy = true;
    TakeCaret();
    step();
    m_busy = false;
    // The step may have closed the window, which deletes it later, not now.
    Refresh();
}

QString CEditContentDlg::WidgetText() const
{
    // toRawText separates blocks with one ParagraphSeparator each, so swapping it for '\n' keeps
    // every index the same as in the logic's code.
    QString text = m_text1->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void CEditContentDlg::TakeCaret()
{
    const QTextCursor cursor = m_text1->textCursor();
    // selectionStart is the lower end whichever way the user dragged, so the logic always gets the
    // start and a length of zero or more.
    m_logic.SetCaret(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

void CEditContentDlg::Refresh()
{
    // Each widget is set only when it differs, so unchanged state raises no signal and does not
    // move the user's cursor or list row.
    m_refreshing = true;
    if (WidgetText() != m_logic.Code())
        m_text1->setPlainText(m_logic.Code());
    QTextCursor cursor = m_text1->textCursor();
    if (cursor.selectionStart() != m_logic.Caret() ||
        cursor.selectionEnd() - cursor.selectionStart() != m_logic.SelLength()) {
        // The anchor goes to Caret and the position to Caret plus SelLength, so Caret 4 with
        // SelLength 3 selects the characters from 4 up to 7.
        cursor.setPosition(m_logic.Caret());
        cursor.setPosition(m_logic.Caret() + m_logic.SelLength(), QTextCursor::KeepAnchor);
        m_text1->setTextCursor(cursor);
    }
    if (m_text1->isReadOnly() != m_logic.Locked()) {
        m_text1->setReadOnly(m_logic.Locked());
        // Locked, the caret still moves and selects as in any text box.
        if (m_logic.Locked())
            m_text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    // Dropped text could land inside an object whatever the lock says.
    m_text1->setAcceptDrops(false);
    m_text1->viewport()->setAcceptDrops(false);

    QStringList shown;
    for (int i = 0; i < m_list1->count(); ++i)
        shown << m_list1->item(i)->text();
    // The list is rebuilt only when its texts differ, which keeps the current row when nothing
    // changed.
    if (shown != m_logic.Options()) {
        m_list1->clear();
        m_list1->addItems(m_logic.Options());
    }
    if (m_list1->currentRow() != m_logic.ListIndex())
        m_list1->setCurrentRow(m_logic.ListIndex());
    if (m_text2->text() != m_logic.OptionText())
        m_text2->setText(m_logic.OptionText());
    // Command6 is never disabled; the logic decides from the caret where it inserts.
    m_add->setEnabled(m_logic.AddEnabled());
    m_delete->setEnabled(m_logic.DeleteEnabled());
    m_change->setEnabled(m_logic.ChangeEnabled());
    m_insertLiteral->setEnabled(m_logic.InsertLiteralEnabled());
    m_refreshing = false;
}

bool CEditContentDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Runs before the key acts, so a lock set here keeps it from editing.
        Run([&] { m_logic.Text1_KeyDown(key->key() == Qt::Key_Backspace); });
    } else if (watched == m_text1 && event->type() == QEvent::KeyRelease) {
        // Key release comes after the key moved the caret, so the logic examines the new position.
        Run([this] { m_logic.Text1_KeyUp(); });
    } else if (watched == m_text1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A click moved the caret, so the logic examines the position it landed on.
        Run([this] { m_logic.Text1_MouseUp(); });
    }
    // The filter only watches: the base result lets every event go on to the text box.
    return QWidget::eventFilter(watched, event);
}

void CEditContentDlg::closeEvent(QCloseEvent* event)
{
    // Set before the base handler accepts the close, so Closed() is already true while the window
    // waits to be deleted.
    m_closed = true;
    QWidget::closeEvent(event);
}

void CEditContentDlg::changeEvent(QEvent* event)
{
    // activeWindow is null when another program takes focus, so switching programs keeps the
    // editor visible; m_busy keeps a step's message box from hiding it.
    QWidget::changeEvent(event);
    // A tool window counts as active while its owner is (isActiveWindow), so the
    // application's active window decides: any other window of the program hides it.
    if (event->type() == QEvent::ActivationChange && !m_busy && isVisible() &&
        QApplication::activeWindow() != nullptr && QApplication::activeWindow() != this)
        hide();
}
