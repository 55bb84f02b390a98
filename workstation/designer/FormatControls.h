#pragma once
// The report document ReportFormat1, made before the main window so that its
// logic holds it: the real Folium control, created by its ProgID
// ("FOLIUM.ReportFormatCtrl.1"), and its adapter, put into the window's
// HostedControls. Owns the control until the window takes it as a child
// (DesignerAssembly); deletes it when still its own. UI thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

struct HostedControls;
class IFoliumFormatCtrl;
class FoliumFormatAdapter;

class FormatControls {
public:
    // Sets controls.reportFormat.
    explicit FormatControls(HostedControls& controls);
    ~FormatControls();
    FormatControls(const FormatControls&) = delete;
    FormatControls& operator=(const FormatControls&) = delete;

    IFoliumFormatCtrl& Control() { return *m_control; }
    // The control's window, for the host to place.
    QWidget& Window() { return *m_window; }
    FoliumFormatAdapter& Adapter() { return *m_adapter; }

private:
    IFoliumFormatCtrl* m_control;
    QWidget* m_window;
    QPointer<QWidget> m_owned;  // null once the window that took it deleted it
    std::unique_ptr<FoliumFormatAdapter> m_adapter;
};
