#pragma once
// The image panel's real controls, made before the main window so that its logic
// holds them: the view control Tessarin1 (with the display-mode windows), the study
// tabs StudyPage, the thumbnail strip DisplayIcon and the page strips
// PageLable1/PageLable2, with their adapters put
// into the window's HostedControls. Owns the controls until the window takes them
// as children (PanelAssembly); deletes those still its own. UI thread only.

#include <QtCore/QPointer>

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

struct HostedControls;
class CDisplayIconCtrl;
class CPageLableCtrl;
class DisplayIconAdapter;
class CStudyPageLableCtrl;
class CTessarinCtrl;
class PageStripAdapter;
class StudyTabsAdapter;
class ViewerControlAdapter;

class PanelControls {
public:
    // Sets controls.viewer, studyTabs, thumbnails, imagePages and reportPages.
    explicit PanelControls(HostedControls& controls);
    ~PanelControls();
    PanelControls(const PanelControls&) = delete;
    PanelControls& operator=(const PanelControls&) = delete;

    CTessarinCtrl& Viewer() { return *m_viewer; }
    CStudyPageLableCtrl& StudyPage() { return *m_studyPage; }
    CDisplayIconCtrl& Thumbnails() { return *m_thumbnails; }
    CPageLableCtrl& ImagePages() { return *m_imagePages; }
    CPageLableCtrl& ReportPages() { return *m_reportPages; }

private:
    CTessarinCtrl* m_viewer;
    CStudyPageLableCtrl* m_studyPage;
    CDisplayIconCtrl* m_thumbnails;
    CPageLableCtrl* m_imagePages;
    CPageLableCtrl* m_reportPages;
    // Null once the window that took a control deleted it.
    std::vector<QPointer<QWidget>> m_owned;
    std::unique_ptr<ViewerControlAdapter> m_viewerAdapter;
    std::unique_ptr<StudyTabsAdapter> m_studyTabs;
    std::unique_ptr<DisplayIconAdapter> m_thumbnailStrip;
    std::unique_ptr<PageStripAdapter> m_imageStrip;
    std::unique_ptr<PageStripAdapter> m_reportStrip;
};
