#pragma once
// The delete dialog frmDeleteSelect ("删除确认") without its window: option 0
// deletes the viewer's marked images (the main window's handlers send 28 per
// image and drop emptied series), then shows the first remaining series or, when
// none is left, closes the study's tab; option 1 closes the current study's tab
// and then asks the local peer to delete it (27), only when the tab closed. A
// study is always closed by its UID: with no UID nothing is closed. UI thread.

#include <QtCore/QString>

#include <cstdint>
#include <functional>

struct WorkstationState;
class IPaletteViewer;
class IThumbnailStrip;
class IStudyTabs;
class IPanelFace;
class IPanelLink;

class DeleteDialogLogic {
public:
    DeleteDialogLogic(WorkstationState& state, IPaletteViewer& viewer, IThumbnailStrip& thumbnails,
                      IStudyTabs& studyTabs, IPanelFace& seriesList, IPanelLink& link);

    void Load();
    void ChooseOption(int index);
    void Command1_Click();  // "确认"
    void Command2_Click();  // "取消"

    int Option() const { return m_option; }
    bool ImagesOptionEnabled() const { return m_imagesEnabled; }

    std::function<void()> close;

private:
    void DeleteImages();
    void DeleteStudy();
    void Close();

    WorkstationState& m_state;
    IPaletteViewer& m_viewer;
    IThumbnailStrip& m_thumbnails;
    IStudyTabs& m_studyTabs;
    IPanelFace& m_series;
    IPanelLink& m_link;
    int m_option = 0;
    bool m_imagesEnabled = true;
};
