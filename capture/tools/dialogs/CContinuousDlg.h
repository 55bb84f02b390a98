#pragma once
// Dialog 130 "设置连续采集方式": frames per capture, interval in frames and save
// after capture of the continuous mode, over ContinuousRules. Modal; UI thread.

#include "capture/tools/settings/CaptureSettingsRules.h"

#include <QtWidgets/QDialog>

class QCheckBox;

namespace grapnel {

class NumericEdit;

class CContinuousDlg : public QDialog {
public:
    CContinuousDlg(SettingsBlock& block, std::size_t saveOffset, int capacity, QWidget* parent);
    void accept() override;

private:
    ContinuousRules m_rules;
    NumericEdit* m_frames;
    NumericEdit* m_interval;
    QCheckBox* m_save;
};

}  // namespace grapnel
