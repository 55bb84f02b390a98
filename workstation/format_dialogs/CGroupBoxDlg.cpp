/*
 * This modal dialog chooses a split direction and a grid count. The two radio buttons and the
 * scroll bar pass each change to RegionSplitLogic. The constructor copies the logic's starting
 * state onto them, and the label always shows the logic's text. The logic's close callback ends
 * the dialog with Accepted whichever button led to it.
 */
#include "workstation/format_dialogs/CGroupBoxDlg.h"

#include <QtGui/QScreen>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

CGroupBoxDlg::CGroupBoxDlg(IReportFormatControl& format, QWidget* owner) : QDialog(owner), m_logic(format)
{
    setObjectName(QStringLiteral("groupboxdlg"));
    setWindowTitle(QStringLiteral("区域拆分"));
    setModal(true);

    auto* direction = new QGroupBox(QStringLiteral("拆分方向"));
    auto* directionLayout = new QHBoxLayout(direction);
    const char* captions[] = {"横向", "纵向"};
    for (int i = 0; i < 2; ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(captions[i]));
        option->setObjectName(QStringLiteral("Option1_%1").arg(i));
        // i is captured by value, so each button reports its own index, 0 or 1.
        connect(option, &QRadioButton::clicked, this, [this, i] { m_logic.Option1_Click(i); });
        m_options[static_cast<std::size_t>(i)] = option;
        directionLayout->addWidget(option);
    }
    // Exactly one button is checked, matching the logic's direction.
    m_options[0]->setChecked(m_logic.Horizontal());
    m_options[1]->setChecked(!m_logic.Horizontal());

    auto* count = new QGroupBox(QStringLiteral("指定网格数目"));
    m_scroll = new QScrollBar(Qt::Horizontal);
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setRange(RegionSplitLogic::kMinCount, RegionSplitLogic::kMaxCount);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(RegionSplitLogic::kLargeChange);
    // The value is set after the range, so Qt clamps it into the logic's bounds.
    m_scroll->setValue(m_logic.ScrollValue());
    m_label = new QLabel(m_logic.Label1());
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setMinimumWidth(32);
    m_label->setAlignment(Qt::AlignCenter);
    auto* countLayout = new QHBoxLayout(count);
    countLayout->addWidget(m_scroll, 1);
    countLayout->addWidget(m_label);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        m_logic.HScroll1_Change(value);
        // The label takes the logic's text after each change, not the raw scroll value.
        m_label->setText(m_logic.Label1());
    });

    m_ok = new QPushButton(QStringLiteral("确定"));
    m_ok->setObjectName(QStringLiteral("Command1"));
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("Command2"));
    connect(m_ok, &QPushButton::clicked, this, [this] { m_logic.Command1_Click(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.Command2_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(direction);
    layout->addWidget(count);
    layout->addLayout(buttons);
    setFixedSize(320, 200);
    // The result code is the same for both buttons, so it cannot tell OK from cancel.
    m_logic.close = [this] { done(QDialog::Accepted); };
}

void CGroupBoxDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is centred on its screen's available area when shown.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
