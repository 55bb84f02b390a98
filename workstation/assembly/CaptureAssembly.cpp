/*
 * Builds the capture side in order: it places the control in its frame, makes the CapturePanel,
 * and connects the control's events to it. It then builds SecondaryForms and publishes them on the
 * panels' face. The destructor undoes both outside links before the members are destroyed.
 */
#include "workstation/assembly/CaptureAssembly.h"

#include "workstation/adapters/GrapnelCaptureAdapter.h"
#include "workstation/assembly/CaptureControls.h"
#include "workstation/assembly/MainWindowPanelFace.h"
#include "workstation/assembly/PanelAssembly.h"
#include "workstation/assembly/SecondaryForms.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/panels/CapturePanel.h"
#include "workstation/panels/TabSwitch.h"

#include "capture/tools/control/CGrapnelCtrl.h"

#include <QtWidgets/QVBoxLayout>

CaptureAssembly::CaptureAssembly(CMainWindow& window, WorkstationState& state, PanelAssembly& panels,
                                 CaptureControls& controls)
    : m_panels(panels), m_controls(controls)
{
    grapnel::CGrapnelCtrl& capture = controls.Capture();
    // Without a frame named Grapnel1, the control is neither reparented nor shown, and it stays
    // owned by CaptureControls.
    if (QWidget* frame = window.Control(QStringLiteral("Grapnel1"))) {
        auto* fill = new QVBoxLayout(frame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(&capture);  // the window owns the control from here
        capture.show();
    }
    const HostedControls& hosted = window.Logic().Controls();
    CapturePanel::Hooks hooks;
    hooks.tabSwitch = [&panels](int previousTab) { panels.Tabs().SSTab1_Click(previousTab); };
    m_capture = std::make_unique<CapturePanel>(state, window, panels.Face(), hosted, panels.Link(), std::move(hooks));
    // Connected only once the panel exists, since the handler holds a reference to it. The
    // destructor unadvises before m_capture is destroyed.
    m_captureCookie = ConnectGrapnel(capture, *m_capture);

    SecondaryForms::Parts parts{panels.Link(), panels.PaletteViewer(), panels.Face(), capture,
                                [this] { m_capture->Grapnel1_Close(); }};
    m_forms = std::make_unique<SecondaryForms>(window, state, hosted, std::move(parts));
    panels.Face().forms = m_forms.get();
}

CaptureAssembly::~CaptureAssembly()
{
    m_panels.Face().forms = nullptr;
    m_controls.Capture().Events().Unadvise(m_captureCookie);
}
