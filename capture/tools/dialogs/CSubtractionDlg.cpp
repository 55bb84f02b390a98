/*
 * Builds the direct-subtraction settings dialog over a SubtractionRules made from the settings
 * block and capacity: four edit-and-arrow rows (mask, subtraction frames, delay, interval) and two
 * check boxes. Each arrow press first copies a typed value into the rules, lets the rules apply
 * the step, then Show rewrites all four edits from the rules. Only OK reaches the rules' Ok, with
 * the edits' and boxes' current state.
 */
#include "capture/tools/dialogs/CSubtractionDlg.h"

#include "capture/tools/dialogs/DialogParts.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QVBoxLayout>

namespace grapnel {

CSubtractionDlg::CSubtractionDlg(SettingsBlock& block, int capacity, QWidget* parent)
    : QDialog(parent), m_rules(block, capacity)
{
    setWindowTitle(QString::fromUtf8("设置直接减影"));
    auto* group = new QGroupBox(QString::fromUtf8("直接减影"), this);
    auto* grid = new QGridLayout(group);
    // The upper arrow steps -1, so with 5 in the edit this calls SetMask(4); the typed frame count
    // is stored first so the rules see both edits as they stand.
    m_mask = AddSpinRow(grid, 0, QString::fromUtf8("平片数"), 1009, 1031, [this](int step) {
        m_rules.frames = m_frames->Value();
        m_rules.SetMask(m_mask->Value() + step);
        Show();
    });
    m_frames = AddSpinRow(grid, 1, QString::fromUtf8("减影帧数"), 1018, 1001, [this](int step) {
        m_rules.mask = m_mask->Value();
        m_rules.SetFrames(m_frames->Value() + step);
        Show();
    });
    // Delay and interval store their own typed value and let the rules take the step.
    m_delay = AddSpinRow(grid, 2, QString::fromUtf8("延迟(秒)"), 1015, 1033, [this](int step) {
        m_rules.delay = m_delay->Value();
        m_rules.SpinDelay(step);
        Show();
    });
    m_interval = AddSpinRow(grid, 3, QString::fromUtf8("采集间隔(帧)"), 1029, 1039, [this](int step) {
        m_rules.interval = m_interval->Value();
        m_rules.SpinInterval(step);
        Show();
    });
    m_save = new QCheckBox(QString::fromUtf8("保存原始图像"), group);
    m_invert = new QCheckBox(QString::fromUtf8("减影图像反转"), group);
    m_save->setObjectName(IdName(1003));
    m_invert->setObjectName(IdName(1004));
    grid->addWidget(m_save, 4, 0, 1, 3);
    grid->addWidget(m_invert, 5, 0, 1, 3);
    // The boxes are set once here; Show touches only the four edits.
    m_save->setChecked(m_rules.save);
    m_invert->setChecked(m_rules.invert);
    Show();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    AddOkCancel(this, layout);
}

void CSubtractionDlg::Show()
{
    m_mask->SetValue(m_rules.mask);
    m_frames->SetValue(m_rules.frames);
    m_delay->SetValue(m_rules.delay);
    m_interval->SetValue(m_rules.interval);
}

void CSubtractionDlg::accept()
{
    m_rules.Ok(m_mask->Value(), m_frames->Value(), m_delay->Value(), m_interval->Value(), m_save->isChecked(),
               m_invert->isChecked());
    QDialog::accept();
}

}  // namespace grapnel
