/*
 * Builds tab 2's widgets over a PresetTabLogic that the caller keeps alive, and keeps them in step
 * with it. Picks, typing and button presses go straight to the logic. Refresh copies the caption,
 * names, selection, the three texts and the button states back from it, and m_refreshing stops the
 * edits Refresh itself makes from being reported as the user's.
 */
#include "workstation/palette/CPresetPage.h"

#include "workstation/palette/PresetTabLogic.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

CPresetPage::CPresetPage(PresetTabLogic& logic, QWidget* parent) : QWidget(parent), m_logic(logic)
{
    m_frame = new QGroupBox;
    m_frame->setObjectName(QStringLiteral("PresetFrame"));
    m_names = new QListWidget;
    m_names->setObjectName(QStringLiteral("WLName"));
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->addWidget(m_names);
    // The row of the clicked item is the preset index the logic picks.
    connect(m_names, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!m_refreshing)
            m_logic.Pick(m_names->row(item));
    });

    auto* edit = new QGroupBox(QStringLiteral("编辑"));
    auto* grid = new QGridLayout(edit);
    const char* labels[] = {"标题", "窗宽", "窗位"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QLineEdit;
        box->setObjectName(QStringLiteral("Text1_%1").arg(i));
        // setText in Refresh also emits textChanged; the flag keeps those emissions from reaching
        // SetText.
        connect(box, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (!m_refreshing)
                m_logic.SetText(i, text);
        });
        m_texts[static_cast<std::size_t>(i)] = box;
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i])), i, 0);
        grid->addWidget(box, i, 1);
    }
    m_add = new QPushButton(QStringLiteral("添加"));
    m_add->setObjectName(QStringLiteral("Command1"));
    m_modify = new QPushButton(QStringLiteral("修改"));
    m_modify->setObjectName(QStringLiteral("Command2"));
    m_delete = new QPushButton(QStringLiteral("删除"));
    m_delete->setObjectName(QStringLiteral("Command3"));
    connect(m_add, &QPushButton::clicked, this, [this] { m_logic.Command1_Click(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { m_logic.Command2_Click(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_logic.Command3_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_modify);
    buttons->addWidget(m_delete);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_frame, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(edit);
    right->addLayout(buttons);
    right->addStretch();
    layout->addLayout(right, 1);
    // Draws the logic's current state once before the page is first shown.
    Refresh();
}

void CPresetPage::Refresh()
{
    m_refreshing = true;
    m_frame->setTitle(m_logic.FrameCaption());
    // The list is rebuilt when its length or any name differs, so a renamed entry shows even when
    // the count stays the same.
    if (m_names->count() != m_logic.Names().size() ||
        [&] {
            for (int i = 0; i < m_names->count(); ++i)
                if (m_names->item(i)->text() != m_logic.Names()[i])
                    return true;
            return false;
        }()) {
        m_names->clear();
        m_names->addItems(m_logic.Names());
    }
    // setCurrentRow doesn't emit itemClicked, so restoring the selection never calls Pick.
    m_names->setCurrentRow(m_logic.Selected());
    // A box is rewritten only when its text differs, which leaves the caret in place in the box
    // being typed in.
    for (int i = 0; i < 3; ++i)
        if (m_texts[static_cast<std::size_t>(i)]->text() != m_logic.Text(i))
            m_texts[static_cast<std::size_t>(i)]->setText(m_logic.Text(i));
    m_modify->setEnabled(m_logic.ModifyEnabled());
    m_delete->setEnabled(m_logic.DeleteEnabled());
    m_refreshing = false;
}
