#pragma once
// The real capture control (Grapnel's CGrapnelCtrl) behind the exam sheet's
// IExamCapture. The control is not owned; its events reach the sheet through the
// main window's capture panel. UI thread only.

#include "workstation/palette/IExamCapture.h"

namespace grapnel {
class CGrapnelCtrl;
}

class GrapnelExamCapture : public IExamCapture {
public:
    explicit GrapnelExamCapture(grapnel::CGrapnelCtrl& ctrl) : m_ctrl(ctrl) {}
    bool EvenParam() override;
    bool GetSeries(std::int32_t index) override;
    bool AddSeries() override;
    bool PassCommand(std::int32_t command, const QString& text) override;
    bool SaveSeries(const QString& transferSyntax, const QString& description) override;
    bool SaveStudy() override;

private:
    grapnel::CGrapnelCtrl& m_ctrl;
};
