#pragma once
// The report document ReportFormat1, made before the main window so that its
// logic holds it: the real Folium control ("FOLIUM.ReportFormatCtrl.1") and its
// adapter, put into the window's HostedControls. Owns the control until the
// window takes it as a child (DesignerAssembly); deletes it when still its own.
// UI thread only.

#include <QtCore/QPointer>

#include <memory>

struct HostedControls;
class CReportFormatCtrl;
class FoliumFormatAdapter;

class FormatControls {
public:
    // Sets controls.reportFormat.
    explicit FormatControls(HostedControls& controls);
    ~FormatControls();
    FormatControls(const FormatControls&) = delete;
    FormatControls& operator=(const FormatControls&) = delete;

    CReportFormatCtrl& Control() { return *m_control; }
    FoliumFormatAdapter& Adapter() { return *m_adapter; }

private:
    CReportFormatCtrl* m_control;
    QPointer<CReportFormatCtrl> m_owned;  // null once the window that took it deleted it
    std::unique_ptr<FoliumFormatAdapter> m_adapter;
};
