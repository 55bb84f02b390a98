/*
 * Shows a DictEditorModel and treats the model as the only state. Each user signal writes into the
 * model, then Refresh rebuilds the list, the edit text and the button states from it. m_refreshing
 * is set during Refresh, so signals raised by its own widget updates (clear, setCurrentRow,
 * setText) do not feed back into the model. Run opens the model first and keeps both the model and
 * the dialog on its stack.
 */
#include "report_server/CDictEditorDlg.h"

#include "report_server/DictEditorModel.h"
#include "report_server/DictQuickInput.h"
#include "report_server/DictQuickInputBox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CDictEditorDlg::CDictEditorDlg(DictEditorModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("字典编辑器"));
    setFont(DeskFont());
    auto* group = new QGroupBox(QStringLiteral("字典"), this);
    m_key = new QLabel(QString::fromStdString(m_model.Key()), group);
    m_key->setAlignment(Qt::AlignCenter);
    m_list = new QListWidget(group);
    m_edit = new QLineEdit(group);
    // Phrases longer than kDictPhraseChars characters cannot be typed.
    m_edit->setMaxLength(static_cast<int>(kDictPhraseChars));
    m_add = new QPushButton(QStringLiteral("添加"), group);
    m_delete = new QPushButton(QStringLiteral("删除"), group);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    // With neither of these buttons auto-default and 关闭 as the default, Enter in the phrase edit
    // presses 关闭, not 添加 or 删除.
    for (QPushButton* button : {m_add, m_delete})
        button->setAutoDefault(false);
    close->setDefault(true);
    m_key->setObjectName(QStringLiteral("id1039"));
    m_list->setObjectName(QStringLiteral("id1023"));
    m_edit->setObjectName(QStringLiteral("id1000"));
    m_add->setObjectName(QStringLiteral("id1040"));
    m_delete->setObjectName(QStringLiteral("id1041"));

    auto* grid = new QGridLayout(group);
    grid->addWidget(m_key, 0, 0, 1, 2);
    grid->addWidget(m_list, 1, 0, 1, 2);
    grid->addWidget(m_edit, 2, 0, 1, 2);
    grid->addWidget(m_add, 3, 0);
    grid->addWidget(m_delete, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(260, 340);

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Ignores the textChanged that Refresh's own setText raises.
        if (m_refreshing)
            return;
        m_model.SetEditText(text.toStdString());
        Refresh();
    });
    // "删除" follows the selection, not the current row: a list that takes the
    // focus gets a current row without any line being chosen.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_refreshing)
            return;
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        // The first selected item's row is passed, or -1 when nothing is selected.
        m_model.Select(selected.isEmpty() ? -1 : m_list->row(selected.front()));
        Refresh();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.Add();
        Refresh();
        // Focus returns to the edit after an add, ready for the next phrase.
        m_edit->setFocus();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_model.Delete();
        Refresh();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    Refresh();
    // The phrase edit has the focus when the editor opens: typing starts a phrase.
    m_edit->setFocus();
}

void CDictEditorDlg::Run(CDictRecord& dictionary, const std::string& key, QWidget* parent)
{
    // The dialog holds a reference to this stack model, so the model must outlive exec. When Open
    // fails, no dialog is shown.
    DictEditorModel model(dictionary, key);
    if (!model.Open())
        return;
    CDictEditorDlg dialog(model, parent);
    // The dialog's result is ignored; changes go through the model while it runs.
    dialog.exec();
}

void CDictEditorDlg::Refresh()
{
    m_refreshing = true;
    // The list is rebuilt in full on each refresh; the selection signals this raises are dropped
    // by the guard.
    m_list->clear();
    for (const std::string& line : m_model.Lines())
        m_list->addItem(QString::fromStdString(line));
    // When the model has no selection, the selection is cleared; a current row may remain, but 删除
    // follows the model.
    if (m_model.Selected() >= 0)
        m_list->setCurrentRow(m_model.Selected());
    else
        m_list->clearSelection();
    // setText runs only when the text differs, because setText moves the cursor to the end and
    // would disturb typing on every keystroke.
    if (m_edit->text().toStdString() != m_model.EditText())
        m_edit->setText(QString::fromStdString(m_model.EditText()));
    m_add->setEnabled(m_model.AddEnabled());
    m_delete->setEnabled(m_model.DeleteEnabled());
    m_refreshing = false;
}
