#include "workstation/library/LibraryControls.h"

#include "workstation/HostedControls.h"
#include "workstation/library/FoliumContentAdapter.h"

#include "outside/report_controls/folium/CReportContentCtrl.h"

LibraryControls::LibraryControls(HostedControls& controls)
    : m_control(new CReportContentCtrl), m_content(m_control)
{
    m_control->setObjectName(QStringLiteral("ReportContent1Ctrl"));
    m_adapter = std::make_unique<FoliumContentAdapter>(*m_control);
    controls.reportContent = m_adapter.get();
}

LibraryControls::~LibraryControls()
{
    m_adapter.reset();
    delete m_content.data();
}
