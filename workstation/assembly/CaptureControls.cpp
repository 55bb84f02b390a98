/*
 * Installs the colour-table controls, creates the capture control and its adapter, and publishes
 * the adapter in HostedControls.capture.
 */
#include "workstation/assembly/CaptureControls.h"

#include "workstation/adapters/GrapnelCaptureAdapter.h"
#include "workstation/core/HostedControls.h"

#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/colour/TessarinColorControls.h"

CaptureControls::CaptureControls(HostedControls& controls)
{
    grapnel::InstallTessarinColorControls();  // the panels' palettes and grey window
    m_capture = new grapnel::CGrapnelCtrl;
    m_capture->setObjectName(QStringLiteral("Grapnel1Ctrl"));
    m_owned = m_capture;
    m_adapter = std::make_unique<GrapnelCaptureAdapter>(*m_capture);
    controls.capture = m_adapter.get();
}

CaptureControls::~CaptureControls()
{
    // m_owned turns null when the window deletes the control first, and deleting null does
    // nothing. A control the window already deleted is therefore not deleted again.
    delete m_owned.data();
}
