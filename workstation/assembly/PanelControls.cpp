/*
 * Makes the five real controls without parents, names them, wraps each in its adapter and
 * publishes the adapters through the given HostedControls. A QPointer tracks each control, so the
 * destructor deletes only those that no parent has deleted. The adapters are members destroyed
 * after the destructor body, after the controls deleted there.
 */
#include "workstation/assembly/PanelControls.h"

#include "workstation/assembly/DisplayIconAdapter.h"
#include "workstation/core/HostedControls.h"
#include "workstation/panels/PageStripAdapter.h"
#include "workstation/panels/StudyTabsAdapter.h"
#include "workstation/panels/ViewerControlAdapter.h"

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/strip/CDisplayIconCtrl.h"

PanelControls::PanelControls(HostedControls& controls)
{
    InstallScreens();  // the view control shows its studies in the display-mode windows
    m_viewer = new CTessarinCtrl;
    m_studyPage = new CStudyPageLableCtrl;
    m_thumbnails = new CDisplayIconCtrl;
    m_imagePages = new CPageLableCtrl;
    m_reportPages = new CPageLableCtrl;
    // These names differ from the frame names (Tessarin1, StudyPage, DisplayIcon, PageLable1,
    // PageLable2) that the assembly and face look up.
    m_viewer->setObjectName(QStringLiteral("Tessarin1Ctrl"));
    m_studyPage->setObjectName(QStringLiteral("StudyPageCtrl"));
    m_thumbnails->setObjectName(QStringLiteral("DisplayIconCtrl"));
    m_imagePages->setObjectName(QStringLiteral("PageLable1Ctrl"));
    m_reportPages->setObjectName(QStringLiteral("PageLable2Ctrl"));
    m_viewerAdapter = std::make_unique<ViewerControlAdapter>(*m_viewer);
    m_studyTabs = std::make_unique<StudyTabsAdapter>(*m_studyPage);
    m_thumbnailStrip = std::make_unique<DisplayIconAdapter>(*m_thumbnails);
    m_imageStrip = std::make_unique<PageStripAdapter>(*m_imagePages);
    m_reportStrip = std::make_unique<PageStripAdapter>(*m_reportPages);
    // The making order is kept so the destructor can delete in reverse.
    for (QWidget* control : std::initializer_list<QWidget*>{m_viewer, m_studyPage, m_thumbnails, m_imagePages,
                                                            m_reportPages})
        m_owned.emplace_back(control);
    // HostedControls gets non-owning pointers that are valid only while this object lives.
    controls.viewer = m_viewerAdapter.get();
    controls.studyTabs = m_studyTabs.get();
    controls.thumbnails = m_thumbnailStrip.get();
    controls.imagePages = m_imageStrip.get();
    controls.reportPages = m_reportStrip.get();
}

// Deletion runs in reverse order of making. A QPointer whose widget a window already deleted
// yields null, and deleting null does nothing.
PanelControls::~PanelControls()
{
    // Those the window did not take (and delete) are deleted here.
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
        delete it->data();
}
