/*
 * Shows the continuous-capture values held by ContinuousRules over the caller's settings block and
 * hands the edited values to the rules' Ok when the dialog is accepted. Spin steps pass through
 * the rules so they decide the stepped value.
 */
#include "capture/tools/dialogs/CContinuousDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

CContinuousDlg::CContinuousDlg(SettingsBlock& block, std::size_t saveOffset, int capacity, QWidget* parent)
    : QDialog(parent), m_rules(block, saveOffset, capacity)
{
    setWindowTitle(QString::fromUtf8("设置连续采集方式"));
    auto* group = new QGroupBox(QString::fromUtf8("连续采集方式"), this);
    auto* grid = new QGridLayout(group);
    // Each step first copies the typed value into the rules, lets SpinFrames apply the step, then
    // shows the rules' result, so a typed edit is not lost when a step follows it.
    m_frames = AddSpinRow(grid, 0, QString::fromUtf8("连续采集帧数"), 1009, 1057, [this](int step) {
        m_rules.frames = m_frames->Value();
        m_rules.SpinFrames(step);
        m_frames->SetValue(m_rules.frames);
    });
    m_interval = AddSpinRow(grid, 1, QString::fromUtf8("采集间隔帧数"), 1028, 1059, [this](int step) {
        m_rules.interval = m_interval->Value();
        m_rules.SpinInterval(step);
        m_interval->SetValue(m_rules.interval);
    });
    m_save = new QCheckBox(QString::fromUtf8("采集后图像自动存盘"), group);
    m_save->setObjectName(IdName(1030));
    grid->addWidget(m_save, 2, 0, 1, 3);
    // Initial values come from the rules as built from the block.
    m_frames->SetValue(m_rules.frames);
    m_interval->SetValue(m_rules.interval);
    m_save->setChecked(m_rules.save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    AddOkCancel(this, layout);
}

// Reads all three controls at once and passes them to the rules' Ok before closing with OK.
void CContinuousDlg::accept()
{
    m_rules.Ok(m_frames->Value(), m_interval->Value(), m_save->isChecked());
    QDialog::accept();
}

}  // namespace grapnel
