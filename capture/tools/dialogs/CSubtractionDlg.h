#pragma once
// Dialog 133 "设置直接减影": mask and subtraction frames, delay, interval, save
// originals and invert, over SubtractionRules. Modal.

#include "capture/tools/settings/CaptureSettingsRules.h"

#include <QtWidgets/QDialog>

class QCheckBox;

namespace grapnel {

class NumericEdit;

class CSubtractionDlg : public QDialog {
public:
    CSubtractionDlg(SettingsBlock& block, int capacity, QWidget* parent);
    void accept() override;

private:
    void Show();
    SubtractionRules m_rules;
    NumericEdit* m_mask;
    NumericEdit* m_frames;
    NumericEdit* m_delay;
    NumericEdit* m_interval;
    QCheckBox* m_save;
    QCheckBox* m_invert;
};

}  // namespace grapnel
