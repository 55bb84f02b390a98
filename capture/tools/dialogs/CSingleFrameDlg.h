#pragma once
// Dialog 131 "单帧图像采集方式": plain or noise-reduction capture, frames averaged
// and save after capture of the single-frame mode, over SingleFrameRules. Modal.

#include "capture/tools/settings/CaptureSettingsRules.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QRadioButton;

namespace grapnel {

class NumericEdit;

class CSingleFrameDlg : public QDialog {
public:
    CSingleFrameDlg(SettingsBlock& block, std::size_t flagsOffset, int capacity, QWidget* parent);
    void accept() override;

private:
    SingleFrameRules m_rules;
    QRadioButton* m_plain;
    QRadioButton* m_noise;
    NumericEdit* m_count;
    QCheckBox* m_save;
};

}  // namespace grapnel
