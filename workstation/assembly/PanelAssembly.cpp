/*
 * Builds the tab wiring in a fixed order. The hosted controls go into their frames first, then the
 * palette forms and their hooks, the face's callbacks, the tab switch and the image panel. The
 * event sinks and Qt connections into the image panel come last. Tab changes are tracked in
 * m_lastTab so the tab switch learns which tab was left. ShowTab sets m_showingTab around its own
 * index change, so TabChanged records the tab but skips the switch. The destructor removes the
 * connections and sinks and clears four window hooks.
 */
#include "workstation/assembly/PanelAssembly.h"

#include "workstation/assembly/DisplayIconAdapter.h"
#include "workstation/assembly/MainWindowPanelFace.h"
#include "workstation/assembly/PanelControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/palette/IPaletteHost.h"
#include "workstation/palette/IParamFiles.h"
#include "workstation/palette/PaletteForms.h"
#include "workstation/palette/TessarinPaletteViewer.h"
#include "workstation/panels/CorvinaPanelLink.h"
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/TambourEventRouting.h"
#include "workstation/panels/ViewerControlAdapter.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/strip/CDisplayIconCtrl.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Puts a hosted control into the window's frame of that name, filling it.
void Place(CMainWindow& window, const char* name, QWidget& control)
{
    // Adding the control to the layout reparents it to the frame, which then deletes it with the
    // window. A missing frame leaves the control unparented, and PanelControls still owns it.
    QWidget* frame = window.Control(QString::fromLatin1(name));
    if (!frame)
        return;
    auto* fill = new QVBoxLayout(frame);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(&control);
    control.show();
}

}  // namespace

// The palette's way back into the window: tool codes go to the image panel, the
// report-format tab is shown as a click on the tab strip shows it.
class PanelAssembly::Host : public IPaletteHost {
public:
    explicit Host(PanelAssembly& owner) : m_owner(owner) {}
    // This forwards to m_images, which is made only after the palette, so the palette must not
    // call it before construction ends.
    void menubar_TransStatus(std::int32_t status) override { m_owner.m_images->menubar_TransStatus(status); }
    std::int32_t InitFlags3() const override { return m_owner.m_window.Logic().Layout().init_flags3; }
    // Setting the strip directly goes through TabChanged, so the full tab switch runs as it does
    // for a click.
    void ShowMainTab(int tab) override { m_owner.m_window.TabStrip()->setCurrentIndex(tab); }

private:
    PanelAssembly& m_owner;
};

// Parameter files through the message-link control: its EvenParam events reach the
// window's logic, which hands layouts and presets to the palette's hooks.
class PanelAssembly::ParamFiles : public IParamFiles {
public:
    explicit ParamFiles(CCorvinaCtrl& link) : m_link(link) {}
    bool EvenParam(const QString& path, std::int32_t flags) override { return m_link.EvenParam(path, flags); }

private:
    CCorvinaCtrl& m_link;
};

PanelAssembly::PanelAssembly(CMainWindow& window, WorkstationState& state, CCorvinaCtrl& link,
                             PanelControls& controls)
    : m_window(window), m_state(state), m_controls(controls),
      m_face(std::make_unique<MainWindowPanelFace>(window)), m_link(std::make_unique<CorvinaPanelLink>(link)),
      m_host(std::make_unique<Host>(*this)), m_files(std::make_unique<ParamFiles>(link)),
      m_viewer(std::make_unique<TessarinPaletteViewer>(controls.Viewer()))
{
    MainWindowLogic& logic = window.Logic();
    const HostedControls& hosted = logic.Controls();
    // After placing, PanelControls' QPointers go null once the window deletes these controls.
    Place(window, "Tessarin1", controls.Viewer());
    Place(window, "StudyPage", controls.StudyPage());
    Place(window, "DisplayIcon", controls.Thumbnails());
    Place(window, "PageLable1", controls.ImagePages());
    Place(window, "PageLable2", controls.ReportPages());

    // The palette takes m_host, m_viewer and m_files by reference, so they are made first in the
    // initializer list.
    m_palette = std::make_unique<PaletteForms>(state, *m_host, *m_viewer, *m_files, platform::ProgramFolder(),
                                               &window);
    m_palette->InstallHooks(logic.Hooks());
    WorkstationHooks& hooks = logic.Hooks();
    // Both hooks call through m_palette, so the destructor clears them before the palette is
    // destroyed.
    hooks.setupButtonStatus = [this](std::int32_t flags) { m_palette->Palette().SetupButtonStatus(flags); };
    hooks.unloadPalette = [this] { m_palette->Palette().SetVisible(false); };

    m_face->showTab = [this](int tab) { ShowTab(tab); };
    m_face->showLayoutChooser = [this] { m_palette->ShowLayoutChooser(); };

    TabSwitch::Hooks tabHooks;
    // refreshFieldPage is read from the hooks at call time, so a hook set later is still found and
    // an empty one is skipped.
    tabHooks.layoutIfStale = [&logic](int tab) { logic.TabShown(tab); };
    tabHooks.refreshFieldPage = [&logic] {
        if (logic.Hooks().refreshFieldPage)
            logic.Hooks().refreshFieldPage();
    };
    m_tabs = std::make_unique<TabSwitch>(state, window, *m_face, hosted, m_palette->Palette(), *m_link,
                                         QString::fromStdString(platform::ProgramFolder().string()),
                                         std::move(tabHooks));
    ImagePanel::Hooks imageHooks;
    // The ready hook reads m_tabs when it runs. The tab switch is made just above, so this order
    // of the two makes is required.
    imageHooks.studyImagesReady = [this] { m_tabs->StudyWaitEnded(); };
    m_images = std::make_unique<ImagePanel>(state, window, *m_face, hosted, m_palette->Palette(), *m_link,
                                            std::move(imageHooks));

    // Each cookie is kept for the matching Unadvise in the destructor.
    m_viewerCookie = ConnectViewer(controls.Viewer(), *m_images);
    m_studyCookie = ConnectStudyPage(controls.StudyPage(), *m_images);
    m_pagesCookie = ConnectImagePages(controls.ImagePages(), *m_images);
    m_iconCookie = ConnectDisplayIcon(controls.Thumbnails(), *m_images);
    // A missing or differently typed control is simply not connected. The widget is the context
    // object, so the connection ends if the widget is deleted first.
    if (auto* series = qobject_cast<QComboBox*>(window.Control(QStringLiteral("SeriesUID1"))))
        m_seriesConnection = QObject::connect(series, QOverload<int>::of(&QComboBox::activated), series,
                                              [this](int) { m_images->SeriesUID1_Click(); });
    if (auto* left = qobject_cast<QPushButton*>(window.Control(QStringLiteral("LeftMove"))))
        m_leftConnection = QObject::connect(left, &QPushButton::clicked, left, [this] { m_images->LeftMove_Click(); });
    if (auto* right = qobject_cast<QPushButton*>(window.Control(QStringLiteral("RightMove"))))
        m_rightConnection =
            QObject::connect(right, &QPushButton::clicked, right, [this] { m_images->RightMove_Click(); });
    // Seeded with the tab shown now, so the first change hands the switch the right previous tab.
    m_lastTab = window.CurrentTab();
    m_tabConnection = QObject::connect(window.TabStrip(), &QTabWidget::currentChanged, window.TabStrip(),
                                       [this](int tab) { TabChanged(tab); });
}

PanelAssembly::~PanelAssembly()
{
    // Qt connections are removed first, so no signal reaches the panels while the rest is taken
    // apart.
    QObject::disconnect(m_tabConnection);
    QObject::disconnect(m_seriesConnection);
    QObject::disconnect(m_leftConnection);
    QObject::disconnect(m_rightConnection);
    m_controls.Viewer().Unadvise(m_viewerCookie);
    m_controls.StudyPage().Unadvise(m_studyCookie);
    m_controls.ImagePages().Unadvise(m_pagesCookie);
    m_controls.Thumbnails().Unadvise(m_iconCookie);
    // The window and its logic outlive the assembly. Clearing these hooks keeps the logic from
    // calling into the palette or this object after they are gone.
    WorkstationHooks& hooks = m_window.Logic().Hooks();
    hooks.setupButtonStatus = nullptr;
    hooks.unloadPalette = nullptr;
    hooks.addLayout = nullptr;
    hooks.addPreset = nullptr;
}

IPanelLink& PanelAssembly::Link() { return *m_link; }
IPaletteViewer& PanelAssembly::PaletteViewer() { return *m_viewer; }

void PanelAssembly::ShowTab(int tab)
{
    // Qt emits currentChanged synchronously inside setCurrentIndex, so TabChanged sees the flag
    // set. The later assignment covers an index equal to the current one, where no signal is
    // emitted.
    m_showingTab = true;
    m_window.TabStrip()->setCurrentIndex(tab);
    m_showingTab = false;
    m_lastTab = tab;
}

void PanelAssembly::TabChanged(int tab)
{
    // The previous tab is captured before the update. A move from tab 3 to tab 5 calls
    // SSTab1_Click(3).
    const int previous = m_lastTab;
    m_lastTab = tab;
    if (m_showingTab)
        return;
    const HostedControls& hosted = m_window.Logic().Controls();
    // Only kFormatTab and kCaptureTab depend on a hosted control. Every other tab counts as
    // hosted.
    const bool hostedHere = (tab != ImagePanel::kFormatTab || hosted.reportFormat) &&
                            (tab != ImagePanel::kCaptureTab || hosted.capture);
    if (!hostedHere) {
        // The tab's control is not in the program: its layout only.
        m_window.Logic().TabShown(tab);
        return;
    }
    m_tabs->SSTab1_Click(previous);
}
