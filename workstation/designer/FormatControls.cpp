/*
 * Creates the Folium format control, names its window and publishes its adapter through
 * controls.reportFormat.
 */
#include "workstation/designer/FormatControls.h"

#include "workstation/core/HostedControls.h"
#include "workstation/designer/FoliumFormatAdapter.h"

#include "common/report_controls/IFoliumFormatCtrl.h"
#include "platform/automation/CreateControl.h"

FormatControls::FormatControls(HostedControls& controls)
    : m_control(platform::CreateControl<IFoliumFormatCtrl>(FoliumModule(), kFoliumFormatProgId).release()),
      m_window(m_control->Automation().Widget()), m_owned(m_window),
      m_adapter(std::make_unique<FoliumFormatAdapter>(*m_control))
{
    m_window->setObjectName(QStringLiteral("ReportFormat1Ctrl"));
    controls.reportFormat = m_adapter.get();
}

FormatControls::~FormatControls()
{
    m_adapter.reset();
    // The adapter goes first so that it can unadvise. m_owned is null if the window's new parent
    // already deleted it, and deleting null does nothing.
    delete m_owned.data();
}
