/*
 * Creates the input method control, its exam-input adapter, the capture bridge and the exam host
 * first, because the forms take them by reference. Then it makes the delete, send and exam forms
 * as children of the window. The send dialog is tied to the logic's host lists only from
 * ShowSendDialog until it hides, which an event filter on the dialog watches. The destructor
 * undoes that tie and the exam input's sheet link.
 */
#include "workstation/assembly/SecondaryForms.h"

#include "workstation/adapters/PlinthosExamInput.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/palette/CDeleteForm.h"
#include "workstation/palette/CExamForm.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/palette/GrapnelExamCapture.h"

#include "common/report_controls/IPlinthosCtrl.h"
#include "platform/automation/CreateControl.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QEvent>

// The exam sheet's way back into the window.
class SecondaryForms::ExamHost : public IExamHost {
public:
    ExamHost(CMainWindow& window, std::function<void()> abandon) : m_window(window), m_abandon(std::move(abandon)) {}
    void SetTabStripEnabled(bool enabled) override { m_window.SetTabStripEnabled(enabled); }
    // With an empty abandon callback this does nothing.
    void AbandonCapture() override
    {
        if (m_abandon)
            m_abandon();
    }

private:
    CMainWindow& m_window;
    std::function<void()> m_abandon;
};

SecondaryForms::SecondaryForms(CMainWindow& window, WorkstationState& state, const HostedControls& controls,
                               Parts parts)
    : m_window(window), m_plinthos(platform::CreateControl<IPlinthosCtrl>(PlinthosModule(), kPlinthosProgId)),
      m_input(std::make_unique<PlinthosExamInput>(*m_plinthos)),
      m_examCapture(std::make_unique<GrapnelExamCapture>(parts.capture)),
      m_examHost(std::make_unique<ExamHost>(window, std::move(parts.abandonCapture)))
{
    m_plinthos->Automation().Widget()->hide();
    // Dereferences controls.thumbnails and controls.studyTabs, so PanelControls must have filled
    // HostedControls first.
    m_delete = std::make_unique<CDeleteForm>(state, parts.viewer, *controls.thumbnails, *controls.studyTabs,
                                             parts.face, parts.link, &window);
    m_send = std::make_unique<CSendForm>(state, parts.link, &window);
    m_exam = std::make_unique<CExamForm>(state, *m_examCapture, *m_examHost, *m_input, platform::ProgramFolder(),
                                         &window);
    // The exam input gets the sheet's logic only once the sheet exists. The destructor sets it
    // back to null before the sheet is destroyed.
    m_input->SetSheet(&m_exam->Logic());
    // Lets eventFilter see the send dialog's Hide events.
    m_send->installEventFilter(this);
}

SecondaryForms::~SecondaryForms()
{
    // These links are undone in the body, before the members are destroyed in reverse declaration
    // order: the forms first, then their dependencies.
    m_send->removeEventFilter(this);
    m_window.Logic().SetSendHostLists(nullptr);
    m_input->SetSheet(nullptr);
}

void SecondaryForms::ShowDeleteDialog() { m_delete->LoadAndShow(); }

void SecondaryForms::ShowSendDialog(const QString& studyUid)
{
    // The host rows the local peer answers 11 with go into the dialog's lists.
    m_window.Logic().SetSendHostLists(&m_send->Logic());
    m_send->LoadAndShow(studyUid);
}

void SecondaryForms::ShowExamSheet() { m_exam->LoadAndShow(); }

bool SecondaryForms::eventFilter(QObject* watched, QEvent* event)
{
    // Only the send dialog's Hide is acted on. The base filter then passes the event on, so it is
    // never consumed.
    if (watched == m_send.get() && event->type() == QEvent::Hide)
        m_window.Logic().SetSendHostLists(nullptr);
    return QObject::eventFilter(watched, event);
}
