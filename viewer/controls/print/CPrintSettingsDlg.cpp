/*
 * Builds the print settings dialog's controls and records each one in m_controls under its id,
 * then keeps them in step with PrintSettingsLogic. A user edit goes to a logic handler, and
 * Refresh then copies the logic's fields back into every control. While Refresh runs, m_refreshing
 * is set so the change signals it sets off are dropped instead of being fed back into the logic.
 * Each combo box is paired in m_combos with the logic field it shows, which is how Refresh finds
 * its value.
 */
#include "viewer/controls/print/CPrintSettingsDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CPrintSettingsDlg::CPrintSettingsDlg(PrintConfig& config, QWidget* parent) : QDialog(parent), m_logic(config)
{
    setWindowTitle(QStringLiteral("打印设置 ..."));
    setFont(QFont(QStringLiteral("宋体"), 9));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    top->addLayout(left);
    top->addLayout(right);

    auto* kind = new QGroupBox(QStringLiteral("打印类型"));
    auto* kindLayout = new QVBoxLayout(kind);
    m_output = new QButtonGroup(this);
    auto* paper = new QRadioButton(QStringLiteral("输出到普通打印机"));
    auto* film = new QRadioButton(QStringLiteral("输出到激光相机"));
    m_output->addButton(paper, 0);
    m_output->addButton(film, 1);
    kindLayout->addWidget(paper);
    kindLayout->addWidget(film);
    m_controls[204] = paper;
    m_controls[205] = film;
    left->addWidget(kind);

    auto* format = new QGroupBox(QStringLiteral("打印格式定义"));
    auto* formatLayout = new QGridLayout(format);
    m_title = new QLineEdit;
    m_controls[224] = m_title;
    formatLayout->addWidget(new QLabel(QStringLiteral("标题:")), 0, 0);
    formatLayout->addWidget(m_title, 0, 1, 1, 3);
    formatLayout->addWidget(new QLabel(QStringLiteral("行:")), 1, 0);
    // Rows and columns share one entry list. Their changes go through RowChanged and ColumnChanged
    // rather than a plain write into the field (see AddCombo).
    formatLayout->addWidget(AddCombo(227, PrintSettingsLogic::GridEntries(), &m_logic.rowIndex), 1, 1);
    formatLayout->addWidget(new QLabel(QStringLiteral("列:")), 1, 2);
    formatLayout->addWidget(AddCombo(228, PrintSettingsLogic::GridEntries(), &m_logic.columnIndex), 1, 3);
    m_list = new QListWidget;
    m_controls[229] = m_list;
    formatLayout->addWidget(m_list, 2, 0, 1, 4);
    auto* add = new QPushButton(QStringLiteral("添加"));
    m_delete = new QPushButton(QStringLiteral("删除"));
    m_modify = new QPushButton(QStringLiteral("修改"));
    m_controls[202] = add;
    m_controls[203] = m_delete;
    m_controls[206] = m_modify;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_modify);
    formatLayout->addLayout(buttons, 3, 0, 1, 4);
    left->addWidget(format);

    auto* camera = new QGroupBox(QStringLiteral("激光相机"));
    auto* cameraLayout = new QFormLayout(camera);
    cameraLayout->addRow(QStringLiteral("媒体类型"), AddCombo(230, PrintSettingsLogic::MediumEntries(), &m_logic.medium));
    cameraLayout->addRow(QStringLiteral("目标位置"),
                         AddCombo(231, PrintSettingsLogic::DestinationEntries(), &m_logic.destination));
    cameraLayout->addRow(QStringLiteral("缩放类型"),
                         AddCombo(232, PrintSettingsLogic::MagnificationEntries(), &m_logic.magnification));
    cameraLayout->addRow(QStringLiteral("优先级"), AddCombo(233, PrintSettingsLogic::PriorityEntries(), &m_logic.priority));
    cameraLayout->addRow(QStringLiteral("方向"),
                         AddCombo(234, PrintSettingsLogic::OrientationEntries(), &m_logic.orientation));
    cameraLayout->addRow(QStringLiteral("胶片尺码"), AddCombo(235, PrintSettingsLogic::FilmSizeEntries(), &m_logic.filmSize));
    cameraLayout->addRow(QStringLiteral("打印类型"), AddCombo(236, PrintSettingsLogic::PrintTypeEntries(), &m_logic.printType));
    cameraLayout->addRow(QStringLiteral("修饰"), AddCombo(237, PrintSettingsLogic::TrimEntries(), &m_logic.trim));
    right->addWidget(camera);

    auto* hostBox = new QGroupBox(QStringLiteral("主机"));
    auto* hostLayout = new QFormLayout(hostBox);
    m_host = new QLineEdit;
    m_port = new QLineEdit;
    m_calledTitle = new QLineEdit;
    m_controls[239] = m_host;
    m_controls[240] = m_port;
    m_controls[241] = m_calledTitle;
    hostLayout->addRow(QStringLiteral("IP"), m_host);
    hostLayout->addRow(QStringLiteral("PORT"), m_port);
    hostLayout->addRow(QStringLiteral("TITLE"), m_calledTitle);
    right->addWidget(hostBox);

    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    ok->setDefault(true);
    m_controls[1] = ok;
    m_controls[2] = cancel;
    auto* ends = new QHBoxLayout;
    ends->addStretch();
    ends->addWidget(ok);
    ends->addWidget(cancel);
    right->addLayout(ends);

    // The logic is opened and the controls filled before the handlers below are connected. The
    // combo handlers already exist from AddCombo, and m_refreshing keeps this first Refresh from
    // reaching them.
    m_logic.Open();
    Refresh();

    connect(m_output, &QButtonGroup::idClicked, this, [this](int id) { m_logic.SetOutput(id); });
    // textEdited fires only on user typing, never on setText, so Refresh setting the title cannot
    // loop back here. The list and the combos do need the m_refreshing test.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_logic.TitleChanged(text);
        Refresh();
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_refreshing)
            return;
        m_logic.SelectionChanged(row);
        Refresh();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        m_logic.AddLayout();
        Refresh();
    });
    connect(m_modify, &QPushButton::clicked, this, [this] {
        m_logic.ModifyLayout();
        Refresh();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_logic.DeleteLayout();
        Refresh();
    });
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) { m_logic.host = text; });
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) { m_logic.port = text; });
    connect(m_calledTitle, &QLineEdit::textEdited, this, [this](const QString& text) { m_logic.calledTitle = text; });
    connect(ok, &QPushButton::clicked, this, [this] {
        // The logic's Ok runs before accept closes the dialog. Cancel goes straight to reject, so
        // the logic is not told.
        m_logic.Ok();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QComboBox* CPrintSettingsDlg::AddCombo(int id, const QStringList& entries, int* member)
{
    auto* combo = new QComboBox;
    combo->addItems(entries);
    m_controls[id] = combo;
    m_combos.emplace_back(combo, member);
    // Combos 227 and 228 call the logic's row and column handlers. Every other combo stores the
    // chosen index straight into its field, which points into m_logic and so lives as long as the
    // dialog. Each path then refreshes.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, id, member](int index) {
        if (m_refreshing)
            return;
        if (id == 227)
            m_logic.RowChanged(index);
        else if (id == 228)
            m_logic.ColumnChanged(index);
        else
            *member = index;
        Refresh();
    });
    return combo;
}

QWidget* CPrintSettingsDlg::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CPrintSettingsDlg::Refresh()
{
    m_refreshing = true;
    // An output value with no matching button gets a null button, and the radio buttons are left
    // as they are.
    if (QAbstractButton* button = m_output->button(m_logic.output))
        button->setChecked(true);
    // The list is rebuilt only when its texts differ from the logic's entries in count or at any
    // position, so an unchanged list keeps its items. setCurrentRow then applies listIndex either
    // way.
    if (m_list->count() != m_logic.Entries().size() || [&] {
            for (int i = 0; i < m_list->count(); ++i)
                if (m_list->item(i)->text() != m_logic.Entries()[i])
                    return true;
            return false;
        }()) {
        m_list->clear();
        m_list->addItems(m_logic.Entries());
    }
    m_list->setCurrentRow(m_logic.listIndex);
    // Each text is set only when it differs, so a refresh does not reset the cursor of a field the
    // user is typing in.
    if (m_title->text() != m_logic.layoutTitle)
        m_title->setText(m_logic.layoutTitle);
    // A field outside its combo's range clears the selection (index -1) instead of picking an
    // entry. For example, -1, or 5 on a four-entry list, shows nothing.
    for (auto& [combo, member] : m_combos)
        combo->setCurrentIndex(*member >= 0 && *member < combo->count() ? *member : -1);
    if (m_host->text() != m_logic.host)
        m_host->setText(m_logic.host);
    if (m_port->text() != m_logic.port)
        m_port->setText(m_logic.port);
    if (m_calledTitle->text() != m_logic.calledTitle)
        m_calledTitle->setText(m_logic.calledTitle);
    // Delete and Modify follow the logic's state after every change.
    m_delete->setEnabled(m_logic.DeleteEnabled());
    m_modify->setEnabled(m_logic.ModifyEnabled());
    m_refreshing = false;
}
