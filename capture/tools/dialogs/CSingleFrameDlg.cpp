/*
 * Shows the single-frame capture values held by SingleFrameRules over the caller's settings block:
 * plain or noise-reduction capture, the frame count and saving after capture. The edited values
 * reach the rules' Ok only when the dialog is accepted.
 */
#include "capture/tools/dialogs/CSingleFrameDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

CSingleFrameDlg::CSingleFrameDlg(SettingsBlock& block, std::size_t flagsOffset, int capacity, QWidget* parent)
    : QDialog(parent), m_rules(block, flagsOffset, capacity)
{
    setWindowTitle(QString::fromUtf8("单帧图像采集方式"));
    auto* group = new QGroupBox(QString::fromUtf8("采集方式"), this);
    auto* grid = new QGridLayout(group);
    m_plain = new QRadioButton(QString::fromUtf8("普通采集"), group);
    m_noise = new QRadioButton(QString::fromUtf8("降噪采集"), group);
    m_plain->setObjectName(IdName(1016));
    m_noise->setObjectName(IdName(1017));
    grid->addWidget(m_plain, 0, 0);
    grid->addWidget(m_noise, 1, 0);
    // Same pattern as the other spins: the typed count goes into the rules, SpinCount applies the
    // step, and the rules' value is shown again.
    m_count = AddSpinRow(grid, 2, QString::fromUtf8("降噪率"), 1009, 1031, [this](int step) {
        m_rules.count = m_count->Value();
        m_rules.SpinCount(step);
        m_count->SetValue(m_rules.count);
    });
    m_save = new QCheckBox(QString::fromUtf8("自动存盘"), group);
    m_save->setObjectName(IdName(1030));
    grid->addWidget(m_save, 3, 0, 1, 3);
    (m_rules.noiseReduction ? m_noise : m_plain)->setChecked(true);
    m_count->SetValue(m_rules.count);
    m_save->setChecked(m_rules.save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    AddOkCancel(this, layout);
}

void CSingleFrameDlg::accept()
{
    // The noise choice is read from the noise button alone; plain is simply its opposite.
    m_rules.Ok(m_count->Value(), m_noise->isChecked(), m_save->isChecked());
    QDialog::accept();
}

}  // namespace grapnel
