#pragma once
// The content viewer ReportContent1 (Folium's real control, created by its ProgID
// "FOLIUM.ReportContentCtrl.1"), made before the main window so that the window's
// logic and the report desk hold it,
// with its adapter put into the window's HostedControls. Owns the control until
// the window takes it as a child (LibraryAssembly); deletes it when it is still
// its own. UI thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class IFoliumContentCtrl;
class FoliumContentAdapter;
struct HostedControls;

class LibraryControls {
public:
    // Sets controls.reportContent.
    explicit LibraryControls(HostedControls& controls);
    ~LibraryControls();
    LibraryControls(const LibraryControls&) = delete;
    LibraryControls& operator=(const LibraryControls&) = delete;

    IFoliumContentCtrl& Content() { return *m_control; }
    // The control's window, for the host to place.
    QWidget& Window() { return *m_window; }
    FoliumContentAdapter& Adapter() { return *m_adapter; }

private:
    IFoliumContentCtrl* m_control;
    QWidget* m_window;
    QPointer<QWidget> m_content;  // null once the window that took it deleted it
    std::unique_ptr<FoliumContentAdapter> m_adapter;
};
