/*
 * Forwards each IExamCapture call unchanged to the referenced capture control and returns that
 * control's result. This lets the exam sheet run against this control or against any other
 * IExamCapture. The referenced control must outlive this object.
 */
#include "workstation/palette/GrapnelExamCapture.h"

#include "capture/tools/control/CGrapnelCtrl.h"

bool GrapnelExamCapture::EvenParam() { return m_ctrl.EvenParam(); }
bool GrapnelExamCapture::GetSeries(std::int32_t index) { return m_ctrl.GetSeries(index); }
bool GrapnelExamCapture::AddSeries() { return m_ctrl.AddSeries(); }
bool GrapnelExamCapture::PassCommand(std::int32_t command, const QString& text)
{
    return m_ctrl.PassCommand(command, text);
}
bool GrapnelExamCapture::SaveSeries(const QString& transferSyntax, const QString& description)
{
    return m_ctrl.SaveSeries(transferSyntax, description);
}
bool GrapnelExamCapture::SaveStudy() { return m_ctrl.SaveStudy(); }
