/*
 * Drives a ListEditorModel from a Qt list, edit box and two buttons. Each user action is passed to
 * the model, then Refresh copies the model's lines, selection, edit text and button states back
 * into the widgets. The file is loaded in the constructor and written only in done when the dialog
 * ends accepted; a failed write turns the result into Rejected.
 */
#include "report_server/CListEditorDlg.h"

#include "platform/loop/IMessageBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

CListEditorDlg::CListEditorDlg(const QString& path, QWidget* parent)
    : QDialog(parent), m_model(path.toStdString())
{
    setWindowTitle(QStringLiteral("用户字典"));
    auto* group = new QGroupBox(QStringLiteral("常用词组列表"), this);
    m_list = new QListWidget(group);
    m_edit = new QLineEdit(group);
    m_add = new QPushButton(QStringLiteral("添加"), group);
    m_delete = new QPushButton(QStringLiteral("删除"), group);
    // Neither button may be the default, so Enter is not taken as a button click and reaches
    // keyPressEvent, which accepts the dialog.
    for (QPushButton* button : {m_add, m_delete}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* grid = new QGridLayout(group);
    grid->addWidget(m_list, 0, 0, 1, 2);
    grid->addWidget(m_edit, 1, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    grid->addLayout(buttons, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    resize(260, 300);

    // textChanged fires for setText too, so the m_refreshing check keeps Refresh's own writes from
    // being fed back into the model.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_refreshing)
            return;
        m_model.SetEditText(text.toStdString());
        Refresh();
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing)
            return;
        m_model.Select(row);
        Refresh();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.Add();
        Refresh();
        // Focus returns to the edit box so the next phrase can be typed at once.
        m_edit->setFocus();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_model.Delete();
        Refresh();
    });

    // A failed load is only a warning; the dialog still opens on whatever lines the model holds.
    platform::Status loaded = m_model.Load();
    if (!loaded)
        platform::ShowMessage(QString::fromStdString(loaded.text()), windowTitle(),
                              platform::MessageBoxStyle::kIconWarning, this);
    Refresh();
}

void CListEditorDlg::Refresh()
{
    m_refreshing = true;
    m_list->clear();
    for (const std::string& line : m_model.Lines())
        m_list->addItem(QString::fromStdString(line));
    m_list->setCurrentRow(m_model.Selected());
    // The text is set only when it differs, so a Refresh during typing does not rewrite the box
    // and move the cursor to the end.
    if (m_edit->text().toStdString() != m_model.EditText())
        m_edit->setText(QString::fromStdString(m_model.EditText()));
    m_add->setEnabled(m_model.AddEnabled());
    m_delete->setEnabled(m_model.DeleteEnabled());
    m_refreshing = false;
}

void CListEditorDlg::showEvent(QShowEvent* event)
{
    // Lower right corner of the screen, 2 pixels in from its right and bottom edges.
    if (QScreen* screen = this->screen()) {
        QRect area = screen->geometry();
        QSize frame = frameGeometry().size();
        // Worked: on a 1920-wide screen right() is 1919, and a frame 262 wide gets x = 1919 - 2 -
        // 262 + 1 = 1656, so its last column is 1917, two pixels in from the edge.
        move(area.right() - 2 - frame.width() + 1, area.bottom() - 2 - frame.height() + 1);
    }
    QDialog::showEvent(event);
}

void CListEditorDlg::closeEvent(QCloseEvent* event)
{
    // The close is ignored and the dialog ends through accept instead, so the close box also
    // writes the file through done.
    event->ignore();
    accept();  // the close box ends with OK
}

void CListEditorDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc rejects
}

void CListEditorDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        platform::Status saved = m_model.Save();
        if (!saved) {
            platform::ShowMessage(QString::fromStdString(saved.text()), windowTitle(),
                                  platform::MessageBoxStyle::kIconError, this);
            result = QDialog::Rejected;
        }
    }
    QDialog::done(result);
}
