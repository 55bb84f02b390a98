#pragma once
// Dialog 132 "设置阶段采集方式": frame count, interval and delay of five stages,
// save after capture and capture all stages at once, over StageRules. Modal.

#include "capture/tools/settings/CaptureSettingsRules.h"

#include <QtWidgets/QDialog>

class QCheckBox;

namespace grapnel {

class NumericEdit;

class CStageDlg : public QDialog {
public:
    CStageDlg(SettingsBlock& block, int capacity, QWidget* parent);
    void accept() override;

private:
    void Show();
    void Take();
    StageRules m_rules;
    std::array<NumericEdit*, 5> m_counts{}, m_intervals{}, m_delays{};
    QCheckBox* m_save;
    QCheckBox* m_all;
};

}  // namespace grapnel
