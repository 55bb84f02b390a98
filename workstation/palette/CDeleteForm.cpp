/*
 * Shows a tool window that asks whether to delete the selected images or the whole current study
 * group. Every decision lives in its logic object, which is built from the workstation state,
 * viewer, thumbnails, study tabs, series list and link. The two options and the confirm and cancel
 * buttons only forward clicks to that logic. The logic closes the form through its close callback.
 * LoadAndShow reloads the logic and redraws the options before each showing.
 */
#include "workstation/palette/CDeleteForm.h"

#include "workstation/palette/FormPlacement.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

// Qt::Tool keeps the form a tool window over its owner, not a separate top-level window.
CDeleteForm::CDeleteForm(WorkstationState& state, IPaletteViewer& viewer, IThumbnailStrip& thumbnails,
                         IStudyTabs& studyTabs, IPanelFace& seriesList, IPanelLink& link, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(state, viewer, thumbnails, studyTabs, seriesList, link)
{
    setObjectName(QStringLiteral("frmDeleteSelect"));
    setWindowTitle(QStringLiteral("删除确认"));
    auto* frame = new QGroupBox(QStringLiteral("删除选择"));
    auto* fl = new QVBoxLayout(frame);
    const char* captions[] = {"删除当前选择的图象", "删除当前检查组"};
    for (int i = 0; i < 2; ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(captions[i]));
        option->setObjectName(QStringLiteral("Option1_%1").arg(i));
        // Each click is handed to the logic and then redrawn, so the checked option always shows
        // the logic's choice.
        connect(option, &QRadioButton::clicked, this, [this, i] {
            m_logic.ChooseOption(i);
            Refresh();
        });
        m_options[static_cast<std::size_t>(i)] = option;
        fl->addWidget(option);
    }
    auto* warning = new QLabel(QStringLiteral("警告："));
    warning->setObjectName(QStringLiteral("Label1"));
    auto* text = new QLabel(QStringLiteral(
        "本操作将指定的图象文件从目录中彻底删除，并且不可逆转，用户如果无法确定是否不在需要这些影像文件，请选择“放弃”按钮，放弃执行删除操作。"));
    text->setObjectName(QStringLiteral("Label2"));
    text->setWordWrap(true);
    m_ok = new QPushButton(QStringLiteral("确认"));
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
    layout->addWidget(frame);
    layout->addWidget(warning);
    layout->addWidget(text);
    layout->addLayout(buttons);
    resize(360, 240);
    // The logic closes the form by hiding it, so the same form is reused by the next LoadAndShow.
    m_logic.close = [this] { hide(); };
}

void CDeleteForm::LoadAndShow()
{
    m_logic.Load();
    Refresh();
    // The form is centred only when it is not already shown, so a repeated call keeps a position
    // the user has moved it to.
    if (!isVisible())
        CentreOnOwner(*this);
    show();
    raise();
    activateWindow();
}

void CDeleteForm::Refresh()
{
    // The images option can be disabled. Option() indexes m_options directly, so it must be 0 or
    // 1.
    m_options[0]->setEnabled(m_logic.ImagesOptionEnabled());
    m_options[static_cast<std::size_t>(m_logic.Option())]->setChecked(true);
}

void CDeleteForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // When close-on-deactivate is set, losing activation while visible is handled as a click on
    // cancel.
    if (event->type() == QEvent::ActivationChange && m_closeOnDeactivate && isVisible() && !isActiveWindow())
        m_logic.Command2_Click();
}
