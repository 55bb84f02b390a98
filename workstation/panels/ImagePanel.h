#pragma once
// The image panel's glue (tab 3): the tool codes of the palette, the four display
// modes, the bitmap export, the insertion of the viewer's images into the report
// document, and the handlers of the view control's, study tabs', thumbnail strip's
// and page strip's events, with the nine-message presentation-state block to the
// peer named by a study's link title. UI thread only. Export failures are counted
// and shown once at the end; existing bitmaps are overwritten only after one
// question; everything else reports nothing.

#include "workstation/core/HostedControls.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>

struct WorkstationState;
class IMainWindowFace;
class IPanelFace;
class IPanelLink;
class IToolPalette;

class ImagePanel {
public:
    static constexpr int kImageTab = 3;
    static constexpr int kFormatTab = 2;
    static constexpr int kCaptureTab = 5;
    static constexpr double kViewerRightGap = 100;  // twips
    static constexpr double kPagesGap = 25;         // twips between the viewer and the page strip

    struct Hooks {
        // The viewer finished loading: the tab switch's bounded wait ends.
        std::function<void()> studyImagesReady;
    };

    ImagePanel(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace, HostedControls controls,
               IToolPalette& palette, IPanelLink& link, Hooks hooks = {});

    // The palette's tool code; codes outside the table do nothing.
    void menubar_TransStatus(std::int32_t status);
    // Exports every image of the viewer as 1.bmp, 2.bmp ... in a folder the user chooses.
    void saveastobmp();

    // View control events.
    void Tessarin1_StatusChange(std::int32_t index, std::int32_t status, std::int32_t para);
    void Tessarin1_SaveModify(const QString& id, double zoom, double measure, std::int32_t ww, std::int32_t wl,
                              std::int32_t status, const QString& overlay);
    void Tessarin1_LoadModify(const QString& id);
    void Tessarin1_PopMenu(std::int32_t x, std::int32_t y);
    void Tessarin1_EvenPicture(std::int32_t hd);
    void Tessarin1_DeletePicture(const QString& uid);
    void Tessarin1_DeleteSeries(std::int32_t no);

    // Study tab events.
    void StudyPage_CurrentStudy(std::int32_t hd);
    void StudyPage_CreateStudy(std::int32_t hd, std::int32_t series, const QString& filename, const QString& iconfile);
    void StudyPage_CloseStudy(std::int32_t hd, const QString& title);
    void StudyPage_SaveModify(const QString& title, const QString& id, double zoom, double measure, std::int32_t ww,
                              std::int32_t wl, std::int32_t state, const QString& overlay);
    void StudyPage_GetSeries(const QString& seriesUid);

    // Series list, thumbnail paging, thumbnail selection, page strip.
    void SeriesUID1_Click();
    void LeftMove_Click();
    void RightMove_Click();
    void DisplayIcon_SelectChange(std::int32_t pos, std::int32_t sel, std::int32_t sum);
    void PageLable1_CurrentPage(std::int32_t pageno);

    // DisplayIcon.seltotle as this panel last set it.
    std::int32_t SelTotle() const { return m_selTotle; }
    std::int32_t ExportCounter() const { return m_exportCounter; }
    std::int32_t ExportFailures() const { return m_exportFailures; }

private:
    void DisplayMode(std::int32_t code);
    void SetSelTotle(std::int32_t value);

    WorkstationState& m_state;
    IMainWindowFace& m_face;
    IPanelFace& m_panel;
    HostedControls m_controls;
    IToolPalette& m_palette;
    IPanelLink& m_link;
    Hooks m_hooks;

    QString m_exportFolder;
    std::int32_t m_exportCounter = 0;
    std::int32_t m_exportFailures = 0;
    enum class Overwrite { NotAsked, Allowed, Refused } m_overwrite = Overwrite::NotAsked;
    std::int32_t m_selTotle = 0;
};
