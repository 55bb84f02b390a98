/*
 * Builds one quick-input group and redraws it from a DictQuickInput. The window calls Refresh
 * after each change to the model. Clicks on the list become LineChosen with the row number, and
 * the window passes that row to the model. m_refreshing silences the click handler while Refresh
 * rebuilds the list.
 */
#include "report_server/DictQuickInputBox.h"

#include "report_server/DictQuickInput.h"
#include "report_server/ElidedLabel.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QFont DeskFont()
{
    QFont font;
    // The families are tried in order and the first installed one is used.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(9);
    return font;
}

DictQuickInputBox::DictQuickInputBox(const QString& title, int captionId, int listId, int addId, QWidget* parent)
    : QGroupBox(title, parent)
{
    m_caption = new ElidedLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_list = new QListWidget(this);
    // Neither the list nor the button takes the focus, so the field being typed in keeps it.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_add = new QPushButton(QStringLiteral("添加"), this);
    // Without autoDefault the button does not become the dialog's default button when Enter is
    // pressed.
    m_add->setAutoDefault(false);
    m_add->setFocusPolicy(Qt::NoFocus);
    m_add->setEnabled(false);
    // Each object name is "id" plus the id, for example a captionId of 1030 gives "id1030".
    m_caption->setObjectName(QStringLiteral("id%1").arg(captionId));
    m_list->setObjectName(QStringLiteral("id%1").arg(listId));
    m_add->setObjectName(QStringLiteral("id%1").arg(addId));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_add);

    // Every click chooses, also a second click on the line chosen before.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!m_refreshing && item)
            emit LineChosen(m_list->row(item));
    });
    connect(m_add, &QPushButton::clicked, this, &DictQuickInputBox::AddClicked);
}

void DictQuickInputBox::Refresh(const DictQuickInput& quick)
{
    m_refreshing = true;
    QStringList lines;
    for (const std::string& line : quick.Lines())
        lines << QString::fromStdString(line);
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown << m_list->item(i)->text();
    // The list is rebuilt only when the texts differ, so the current row and the scroll position
    // survive a refresh with the same lines.
    if (shown != lines) {
        m_list->clear();
        m_list->addItems(lines);
    }
    m_caption->setText(QString::fromStdString(quick.Key()));
    m_add->setEnabled(quick.AddEnabled());
    m_refreshing = false;
}
