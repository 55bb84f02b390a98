#include "workstation/designer/FormatControls.h"

#include "workstation/HostedControls.h"
#include "workstation/designer/FoliumFormatAdapter.h"

#include "outside/report_controls/folium/CReportFormatCtrl.h"

FormatControls::FormatControls(HostedControls& controls)
    : m_control(new CReportFormatCtrl), m_owned(m_control),
      m_adapter(std::make_unique<FoliumFormatAdapter>(*m_control))
{
    m_control->setObjectName(QStringLiteral("ReportFormat1Ctrl"));
    controls.reportFormat = m_adapter.get();
}

FormatControls::~FormatControls()
{
    m_adapter.reset();
    delete m_owned.data();
}
