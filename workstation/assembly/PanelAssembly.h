#pragma once
// The tab strip and the image panel put together in the workstation: the real
// controls of PanelControls placed in the window's frames, the panels' face over
// the window, the tab switch SSTab1_Click on every change of the shown tab, the
// image panel with the view control's, study tabs', thumbnail strip's and page
// strip's events (and the series list's and paging buttons' clicks), and the
// tool palette forms with the window's parameter-file, palette and button-state
// hooks. Made after the window and gone before it; on destruction the events are
// unadvised and the hooks taken back. UI thread only.
//
// Tabs whose hosted control is not in the program (the report format of tab 2, the
// capture control of tab 5) get their lazy layout only.

#include "platform/automation/EventSource.h"

#include <QtCore/QMetaObject>

#include <memory>

class CCorvinaCtrl;
class CMainWindow;
class CorvinaPanelLink;
class IPaletteViewer;
class IPanelLink;
class ImagePanel;
class MainWindowPanelFace;
class PaletteForms;
class PanelControls;
class TabSwitch;
class TessarinPaletteViewer;
struct WorkstationState;

class PanelAssembly {
public:
    PanelAssembly(CMainWindow& window, WorkstationState& state, CCorvinaCtrl& link, PanelControls& controls);
    ~PanelAssembly();
    PanelAssembly(const PanelAssembly&) = delete;
    PanelAssembly& operator=(const PanelAssembly&) = delete;

    TabSwitch& Tabs() { return *m_tabs; }
    ImagePanel& Images() { return *m_images; }
    PaletteForms& Palette() { return *m_palette; }
    MainWindowPanelFace& Face() { return *m_face; }
    IPanelLink& Link();
    IPaletteViewer& PaletteViewer();

private:
    class Host;
    class ParamFiles;

    void TabChanged(int tab);
    void ShowTab(int tab);

    CMainWindow& m_window;
    WorkstationState& m_state;
    PanelControls& m_controls;
    std::unique_ptr<MainWindowPanelFace> m_face;
    std::unique_ptr<CorvinaPanelLink> m_link;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<ParamFiles> m_files;
    std::unique_ptr<TessarinPaletteViewer> m_viewer;
    std::unique_ptr<PaletteForms> m_palette;
    std::unique_ptr<TabSwitch> m_tabs;
    std::unique_ptr<ImagePanel> m_images;
    platform::SinkCookie m_viewerCookie = 0;
    platform::SinkCookie m_studyCookie = 0;
    platform::SinkCookie m_pagesCookie = 0;
    platform::SinkCookie m_iconCookie = 0;
    QMetaObject::Connection m_tabConnection;
    QMetaObject::Connection m_seriesConnection;
    QMetaObject::Connection m_leftConnection;
    QMetaObject::Connection m_rightConnection;
    int m_lastTab = 0;
    bool m_showingTab = false;  // a panel changes the tab and runs the switch itself
};
