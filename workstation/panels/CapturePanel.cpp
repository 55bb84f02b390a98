/*
 * Routes each event of the capture control Grapnel1 to the exam sheet, the record control, the
 * viewer or the message link. ExamSheetOpen alone decides whether EvenParam fills the sheet or
 * sends report commands. Close and SaveOK both finish in LeaveCapture. That step picks the next
 * tab before running the tabSwitch hook, then reloads CurrentStudyUID from the record.
 */
#include "workstation/panels/CapturePanel.h"

#include "workstation/controls/ICaptureControl.h"
#include "workstation/controls/IViewerControl.h"
#include "workstation/core/IMainWindowFace.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/panels/IPanelFace.h"
#include "workstation/panels/IPanelLink.h"

#include "common/report_controls/ILarderCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/loop/IMessageBox.h"

namespace {
constexpr int kWritingTab = 1;
constexpr int kManagementTab = 0;
constexpr int kImageTab = 3;
constexpr int kCaptureTab = 5;
// The same record field is written on 1514 and read back in LeaveCapture, so both must stay on
// this index.
constexpr std::int32_t kStudyUidField = 6;
// CallAPI indexes of the capture control: the exam sheet asked for; a save's
// stamping run began (wparam 0) or ended (wparam 1).
constexpr std::int32_t kExamSheetCall = 1;
constexpr std::int32_t kStampingCall = 3;
constexpr std::int32_t kStampingEnded = 1;
}  // namespace

CapturePanel::CapturePanel(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace,
                           HostedControls controls, IPanelLink& link, Hooks hooks)
    : m_state(state), m_face(face), m_panel(panelFace), m_controls(controls), m_link(link), m_hooks(std::move(hooks))
{
}

void CapturePanel::Grapnel1_CallAPI(std::int32_t index, std::int32_t wparam, std::int32_t)
{
    if (index == kStampingCall) {
        // A save ended, saved or not: the tab strip the exam sheet disabled for it
        // comes back, so a failed save can be tried again or the tab left. A save
        // that went through leaves the tab on SaveOK, which follows.
        if (wparam == kStampingEnded)
            m_face.SetTabStripEnabled(true);
        return;
    }
    if (index != kExamSheetCall)
        return;
    // While the sheet is already open, a second request only beeps and the sheet is not opened
    // again.
    if (m_state.ExamSheetOpen != 0)
        platform::MessageBeep();
    else
        m_panel.ShowExamSheet();
}

void CapturePanel::SendReport(std::int32_t command, const QString& text)
{
    m_link.SendText(m_state.ReportLinkTitle, command, text);
}

void CapturePanel::Grapnel1_EvenParam(std::int32_t command, const QString& text)
{
    using namespace link_commands;
    if (m_state.ExamSheetOpen != 0) {
        // Commands 900 to 903 fill sheet boxes 0 to 3; for example, 902 goes to Text1(2). Command
        // 1502 fills box 4.
        if (command >= 900 && command <= 903)
            m_panel.SetExamText(command - 900, text);
        else if (command == 1024)
            m_panel.AddExamSeries(text);
        else if (command == 1502)
            m_panel.SetExamText(4, text);
        else if (command == 1503)
            m_panel.ChooseExamCompression(text == kUncompressedSyntax ? 0 : 2);
        return;
    }
    switch (command) {
    case 1514: m_controls.record->SetField(kStudyUidField, text); break;
    case 1515:
        // Exam number 1515 opens the block with an empty begin command. Performer 1518 closes it
        // with an empty run command, so the block's order follows the order of the control's
        // events.
        SendReport(CMD_EXAM_DONE_BEGIN, QString());
        SendReport(CMD_EXAM_DONE_EXAM_NO, text);
        break;
    case 1516: SendReport(CMD_EXAM_DONE_STUDYUID, text); break;
    case 1517: SendReport(CMD_EXAM_DONE_CT_ID, text); break;
    case 1518:
        SendReport(CMD_EXAM_DONE_PERFORMED_BY, text);
        SendReport(CMD_EXAM_DONE_RUN, QString());
        break;
    default: break;
    }
}

void CapturePanel::Grapnel1_SaveFile(const QString& filename)
{
    // Saved files go to the local link title, not to the report title.
    m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_CAPTURE_SAVED, filename);
}

void CapturePanel::Grapnel1_LoadFile(const QString& filename)
{
    m_controls.viewer->OpenFile(filename);
}

void CapturePanel::Grapnel1_Close()
{
    m_controls.capture->Clear();
    m_controls.capture->CloseTools();
    LeaveCapture();
}

void CapturePanel::Grapnel1_SaveOK()
{
    m_face.SetTabStripEnabled(true);
    LeaveCapture();
}

void CapturePanel::LeaveCapture()
{
    const int previous = m_face.CurrentTab();
    // The writing tab is preferred; when it is disabled, management is shown instead.
    m_panel.ShowMainTab(m_face.TabEnabled(kWritingTab) ? kWritingTab : kManagementTab);
    // The previous tab is read before ShowMainTab, so the hook receives the tab that was showing.
    // The hook is optional.
    if (m_hooks.tabSwitch)
        m_hooks.tabSwitch(previous);
    m_face.SetTabEnabled(kCaptureTab, false);
    m_state.CurrentStudyUID = m_controls.record->GetValue(QString(), kStudyUidField);
    // An empty UID leaves tab 3 as it was; it is never disabled here.
    if (!m_state.CurrentStudyUID.isEmpty())
        m_face.SetTabEnabled(kImageTab, true);
}
