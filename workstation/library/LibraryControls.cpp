/*
 * Creates the Folium content control from its ProgID, names its widget, wraps the control in the
 * adapter and publishes the adapter as HostedControls::reportContent. The destructor drops the
 * adapter before the widget, then deletes the widget through a QPointer.
 */
#include "workstation/library/LibraryControls.h"

#include "workstation/core/HostedControls.h"
#include "workstation/library/FoliumContentAdapter.h"

#include "common/report_controls/IFoliumContentCtrl.h"
#include "common/report_controls/IFoliumFormatCtrl.h"
#include "platform/automation/CreateControl.h"

LibraryControls::LibraryControls(HostedControls& controls)
    : m_control(platform::CreateControl<IFoliumContentCtrl>(FoliumModule(), kFoliumContentProgId).release()),
      m_window(m_control->Automation().Widget()), m_content(m_window)
{
    m_window->setObjectName(QStringLiteral("ReportContent1Ctrl"));
    m_adapter = std::make_unique<FoliumContentAdapter>(*m_control);
    controls.reportContent = m_adapter.get();
}

LibraryControls::~LibraryControls()
{
    // The adapter goes first, so it can still unsubscribe from the live control.
    m_adapter.reset();
    // Once a parent has deleted the widget, the QPointer is null and this delete does nothing.
    delete m_content.data();
}
