/*
 * Turns the palette's tool codes and the events of the view control, study tabs, thumbnail strip
 * and page strip into calls on the hosted controls, the panel face and the peer link. A tool code
 * is looked up first in a table of single view-control calls, then in a switch of dialogs, the
 * bitmap export and the four display modes. Bitmap export and report insertion share the viewer's
 * EvenPicture event: saveastobmp sets EvenOpterFlags to 0 and resets the export counters before it
 * asks the viewer to raise the event, and Tessarin1_EvenPicture picks its branch from that flag.
 * m_selTotle is set by status event 13 and then used by thumbnail selection and page-strip paging.
 */
#include "workstation/panels/ImagePanel.h"

#include "workstation/controls/IPageStrip.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/controls/IStudyTabs.h"
#include "workstation/controls/IThumbnailStrip.h"
#include "workstation/controls/IViewerControl.h"
#include "workstation/core/IMainWindowFace.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/panels/IPanelFace.h"
#include "workstation/panels/IPanelLink.h"
#include "workstation/panels/IToolPalette.h"

#include "message_link/CommandCodes.h"
#include "platform/handles/GlobalMemory.h"

#include <QtCore/QFileInfo>

namespace {

// One row per tool code; the other three values are passed unchanged as the view control's CallAPI
// arguments.
struct ApiCall {
    std::int32_t code, message, wParam, lParam;
};

// Tool codes that are one view-control call.
constexpr ApiCall kApiCalls[] = {
    {101, 1, 1, 0},   {102, 1, 2, 0},   {103, 1, 15, 0}, {104, 1, 3, 0},  {105, 1, 11, 0}, {106, 1, 12, 0},
    {107, 1, 6, 1},   {108, 1, 13, -1}, {109, 1, 13, 1}, {201, 3, 1, 0},  {202, 3, 5, 0},  {204, 3, 6, 0},
    {205, 3, 7, 0},   {206, 1, 16, 0},  {207, 3, 3, 0},  {208, 3, 2, 0},  {209, 3, 4, 0},  {401, 1, 7, 0},
    {402, 1, 14, 0},  {403, 1, 14, 1},  {404, 1, 0, 0},  {406, 1, 5, 0},
};

}  // namespace

ImagePanel::ImagePanel(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace, HostedControls controls,
                       IToolPalette& palette, IPanelLink& link, Hooks hooks)
    : m_state(state), m_face(face), m_panel(panelFace), m_controls(controls), m_palette(palette), m_link(link),
      m_hooks(std::move(hooks))
{
}

void ImagePanel::menubar_TransStatus(std::int32_t status)
{
    IViewerControl& viewer = *m_controls.viewer;
    // Linear search where the first matching row wins, so a code in the table never reaches the
    // switch below.
    for (const ApiCall& call : kApiCalls) {
        if (call.code == status) {
            viewer.CallAPI(call.message, call.wParam, call.lParam);
            return;
        }
    }
    switch (status) {
    case 112: saveastobmp(); break;
    case 306: m_panel.ShowDeleteDialog(); break;
    case 311: m_panel.ShowSendDialog(m_state.CurrentStudyUID); break;
    case 407: m_panel.ShowLayoutChooser(); break;
    // Sends 0 when the palette's current button status is non-zero and 1 when it is zero.
    case 408: viewer.CallAPI(1, 10, m_palette.CurrButtonStatus() != 0 ? 0 : 1); break;
    case 2001:
    case 2002:
    case 2003:
    case 2004: DisplayMode(status); break;
    default: break;  // 110, 111, 203, 302, 305, 405, 409 and any other: nothing here
    }
}

void ImagePanel::DisplayMode(std::int32_t code)
{
    IViewerControl& viewer = *m_controls.viewer;
    // Width for modes 1 to 3. For example, a window width of 10000 and a viewer left of 200 give
    // 10000 - 100 - 200 = 9700 twips.
    const double width = m_panel.WindowWidth() - kViewerRightGap - m_panel.ViewerLeft();
    // Codes 2001 to 2004 become modes 0 to 3, and only mode 0 shows the page strip.
    const std::int32_t mode = code - 2001;
    if (mode == 0) {
        // The viewer ends where the layout puts it, 25 twips before the page strip:
        // the window's width less the strip's would reach 125 twips under the strip
        // and hide the left of its cells.
        m_controls.imagePages->SetVisible(true);
        m_panel.SetViewerWidth(m_panel.ImagePagesLeft() - kPagesGap - m_panel.ViewerLeft());
    } else {
        m_controls.imagePages->SetVisible(false);
        m_panel.SetViewerWidth(width);
    }
    viewer.CallAPI(2, 0, mode);
    // Modes 2 and 3 also send the same call as tool code 408, with 0 as its last argument.
    if (mode >= 2)
        viewer.CallAPI(1, 10, 0);
    // Every mode change sends the thumbnails back to position 0 and resets the palette buttons.
    m_controls.thumbnails->SetPos(0);
    m_palette.SetupButtonStatus(0);
}

void ImagePanel::saveastobmp()
{
    const std::optional<QString> folder = m_panel.AskExportFolder();
    if (!folder)
        return;
    // The trailing slash lets file names be appended directly. An empty folder string stays empty,
    // so the names are bare ones such as 1.bmp.
    m_exportFolder = *folder;
    if (!m_exportFolder.isEmpty() && !m_exportFolder.endsWith(QLatin1Char('/')))
        m_exportFolder += QLatin1Char('/');
    // This reset runs before the viewer raises any event, so numbering starts at 1.bmp, failures
    // start at zero and the overwrite question can be asked again. Flag 0 routes every EvenPicture
    // to the export branch.
    m_exportCounter = 0;
    m_exportFailures = 0;
    m_overwrite = Overwrite::NotAsked;
    m_state.EvenOpterFlags = 0;
    // The viewer raises EvenPicture once per image inside this call.
    m_controls.viewer->EvenPicture(0);
    // All failures of the run are reported in one message carrying their count.
    if (m_exportFailures > 0)
        m_panel.ShowMessage(QStringLiteral("有 %1 幅图象没有能保存为位图。").arg(m_exportFailures));
}

void ImagePanel::Tessarin1_EvenPicture(std::int32_t hd)
{
    IViewerControl& viewer = *m_controls.viewer;
    if (m_state.EvenOpterFlags == 0) {
        // After one refusal, every remaining image of the run is skipped without being saved or
        // counted.
        if (m_overwrite == Overwrite::Refused)
            return;
        const QString file = m_exportFolder + QString::number(m_exportCounter + 1) + QStringLiteral(".bmp");
        // Only the first existing file raises the question, and the answer covers the rest of the
        // run. For example, if 1.bmp exists and the user agrees, later existing files are
        // overwritten without asking.
        if (m_overwrite == Overwrite::NotAsked && QFileInfo::exists(file)) {
            m_overwrite = m_panel.ConfirmOverwrite(file) ? Overwrite::Allowed : Overwrite::Refused;
            if (m_overwrite == Overwrite::Refused)
                return;
        }
        if (!viewer.SaveBitmap(hd, file))
            ++m_exportFailures;
        // The counter advances even when SaveBitmap fails, so a failed image still uses up its
        // number.
        ++m_exportCounter;
        return;
    }
    // Report-insertion branch, taken only while the format tab is current. Any other flag value or
    // tab does nothing.
    if (m_state.EvenOpterFlags == 1 && m_face.CurrentTab() == kFormatTab) {
        const QString uid = viewer.GetUID(hd);
        const std::int32_t n = viewer.GetInfo(hd, 5);
        const std::int32_t dib = viewer.GetDIB(hd);
        const bool inserted = m_controls.reportFormat->InsertImage(dib, uid, n);
        // The document keeps its own copy; the one the viewer handed out is ours.
        if (dib != 0)
            platform::GlobalMemory::Free(static_cast<platform::Handle>(dib));
        // The report is redrawn whether or not the insertion succeeded.
        m_controls.reportFormat->Redraw(0);
        if (!inserted)
            m_panel.ShowMessage(QStringLiteral("图象没有插入报告：报告格式的当前页上没有选中的图形或区域，"
                                               "也没有空的图形。请先选中一个图形或区域。"));
    }
}

void ImagePanel::Tessarin1_StatusChange(std::int32_t index, std::int32_t status, std::int32_t para)
{
    IViewerControl& viewer = *m_controls.viewer;
    switch (index) {
    // Loading finished: the tab strip is enabled before the hook runs, and the selected series is
    // applied again when SortImage returns true.
    case 0:
        m_face.SetTabStripEnabled(true);
        if (m_hooks.studyImagesReady)
            m_hooks.studyImagesReady();
        if (viewer.SortImage())
            SeriesUID1_Click();
        m_palette.SetupButtonStatus(0);
        viewer.SetEnableFlags(1);
        // Undoes the select and enable flags that StudyPage_CurrentStudy and StudyPage_CloseStudy
        // set while the study was changing.
        m_controls.studyTabs->SetSelectFlags(0);
        if (viewer.GetInfo(0, 12) == 0)
            m_face.SetTabEnabled(kCaptureTab, true);
        break;
    case 1:
        m_palette.SetupButtonStatus(0);
        m_face.SetTabStripEnabled(true);
        break;
    case 2:
    case 3: m_palette.SetupButtonStatus(0); break;
    case 7:
        // para is the last page index, so the total is para + 1; status is the page to select.
        m_controls.imagePages->SetTotle(para + 1);
        m_controls.imagePages->SetSelect(status);
        break;
    case 8: m_controls.thumbnails->Update(para); break;
    case 9: m_palette.SetupButtonStatus(para != 0 ? -1 : 0); break;
    // In view type 0 the count is status * para (for example 2 and 3 give 6); every other view
    // type uses 1.
    case 13: SetSelTotle(viewer.ViewType() == 0 ? status * para : 1); break;
    case 16: m_controls.thumbnails->Update1(para); break;
    default: break;
    }
}

void ImagePanel::SetSelTotle(std::int32_t value)
{
    // Kept here as well as in the strip, because thumbnail selection divides by it and page
    // changes multiply by it.
    m_selTotle = value;
    m_controls.thumbnails->SetSelTotle(value);
}

void ImagePanel::Tessarin1_SaveModify(const QString& id, double zoom, double measure, std::int32_t ww, std::int32_t wl,
                                      std::int32_t status, const QString& overlay)
{
    m_controls.studyTabs->SaveModify(id, zoom, measure, ww, wl, status, overlay);
}

void ImagePanel::Tessarin1_LoadModify(const QString& id)
{
    IStudyTabs& tabs = *m_controls.studyTabs;
    IViewerControl& viewer = *m_controls.viewer;
    // Every id gets its icon, but the stored view parameters are applied only to ids the tabs
    // report as images.
    viewer.SetIcon(id, tabs.GetParamString(id, 1101));
    if (!tabs.IsImage(id))
        return;
    viewer.ModifyObject(id, tabs.GetParamDouble(id, 1057), tabs.GetParamDouble(id, 1052), tabs.GetParamLong(id, 1056),
                        tabs.GetParamLong(id, 1055), tabs.GetParamLong(id, 1054), tabs.GetParamString(id, 1053));
}

void ImagePanel::Tessarin1_PopMenu(std::int32_t, std::int32_t)
{
    // With menubar_flags set, the palette's visibility is toggled; otherwise it is shown modeless.
    if (m_state.menubar_flags != 0)
        m_palette.SetVisible(!m_palette.Visible());
    else
        m_palette.ShowModeless();
}

void ImagePanel::Tessarin1_DeletePicture(const QString& uid)
{
    // The peer is told about the deletion before the tabs drop the image.
    m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_DELETE_IMAGE, uid);
    m_controls.studyTabs->DeletePicture(uid);
}

void ImagePanel::Tessarin1_DeleteSeries(std::int32_t no)
{
    m_controls.studyTabs->DeleteSeries(no);
    // The tabs always get the call; the range check limits RemoveSeries to indexes that exist in
    // the panel's series list.
    if (no >= 0 && no < m_panel.SeriesCount())
        m_panel.RemoveSeries(no);
}

void ImagePanel::StudyPage_CurrentStudy(std::int32_t hd)
{
    // Selection and the viewer stay disabled until status event 0 re-enables them after loading.
    m_controls.studyTabs->SetSelectFlags(1);
    m_controls.viewer->SetEnableFlags(0);
    m_controls.thumbnails->SetIcon(hd, 0);
    m_controls.viewer->OpenDicom(hd);
    // The list is refilled through StudyPage_GetSeries. The first series is selected only if the
    // list has entries once GetSeries returns.
    m_panel.ClearSeriesList();
    m_controls.studyTabs->GetSeries();
    if (m_panel.SeriesCount() > 0) {
        m_panel.SelectSeries(0);
        SeriesUID1_Click();
    }
    m_controls.studyTabs->GetStudyInfo();
}

void ImagePanel::StudyPage_CreateStudy(std::int32_t hd, std::int32_t series, const QString& filename, const QString&)
{
    m_controls.viewer->AddFile(hd, filename, series);
}

void ImagePanel::StudyPage_CloseStudy(std::int32_t hd, const QString&)
{
    m_controls.studyTabs->SetSelectFlags(1);
    m_controls.viewer->SetEnableFlags(0);
    // The page strip is emptied and the thumbnails reset to handle 0 before the viewer closes the
    // study.
    m_controls.imagePages->SetTotle(0);
    m_panel.ClearSeriesList();
    m_controls.thumbnails->SetIcon(0, 0);
    m_controls.viewer->CloseDicom(hd);
}

void ImagePanel::StudyPage_SaveModify(const QString& title, const QString& id, double zoom, double measure,
                                      std::int32_t ww, std::int32_t wl, std::int32_t state, const QString& overlay)
{
    using namespace link_commands;
    // Nine messages to the peer named by title, in this fixed order, framed by the begin and end
    // markers.
    m_link.SendLong(title, CMD_STATE_BEGIN, 0);
    m_link.SendText(title, CMD_IMAGE_ID, id);
    m_link.SendText(title, CMD_IMAGE_OVERLAY, overlay);
    m_link.SendDouble(title, CMD_IMAGE_ZOOM, zoom);
    m_link.SendDouble(title, CMD_IMAGE_MEASURE, measure);
    m_link.SendLong(title, CMD_IMAGE_WIDTH, ww);
    m_link.SendLong(title, CMD_IMAGE_LEVEL, wl);
    m_link.SendLong(title, CMD_IMAGE_STATE, state);
    m_link.SendLong(title, CMD_STATE_END, 0);
}

void ImagePanel::StudyPage_GetSeries(const QString& seriesUid)
{
    m_panel.AddSeries(seriesUid);
}

void ImagePanel::SeriesUID1_Click()
{
    const std::int32_t hd = m_controls.studyTabs->GetStudy();
    // A handle of 0 means no study is open, and nothing is selected then.
    if (hd == 0)
        return;
    const int selected = m_panel.SelectedSeries();
    m_controls.viewer->CallAPI(1, 8, selected);
    m_controls.thumbnails->SetIcon(hd, selected);
}

void ImagePanel::LeftMove_Click()
{
    // Thumbnail paging is ignored while the tabs hold no page.
    if (m_controls.studyTabs->GetPageCount() > 0)
        m_controls.thumbnails->SetPos(-1);
}

void ImagePanel::RightMove_Click()
{
    if (m_controls.studyTabs->GetPageCount() > 0)
        m_controls.thumbnails->SetPos(1);
}

void ImagePanel::DisplayIcon_SelectChange(std::int32_t, std::int32_t sel, std::int32_t)
{
    IViewerControl& viewer = *m_controls.viewer;
    // Outside view type 0, the selected thumbnail's icon goes straight to the viewer.
    if (viewer.ViewType() != 0) {
        viewer.CallAPI(2, 1, m_controls.thumbnails->GetIcon(sel));
        return;
    }
    // The page is the selection divided by the per-page count; for example, sel 13 with 6 per page
    // is page 2. A count of zero skips this step, so there is no division by zero.
    if (m_selTotle > 0) {
        const std::int32_t page = sel / m_selTotle;
        // The page is set only when it differs, so the page strip is not re-selected needlessly.
        if (m_controls.imagePages->Select() != page)
            m_controls.imagePages->SetSelect(page);
    }
}

void ImagePanel::PageLable1_CurrentPage(std::int32_t pageno)
{
    IViewerControl& viewer = *m_controls.viewer;
    if (viewer.ViewType() != 0 || m_controls.studyTabs->GetPageCount() <= 0)
        return;
    viewer.CallAPI(1, 9, pageno);
    // The product is computed in 64 bits so it cannot overflow. For example, 6 per page and page 2
    // select thumbnail 12, but only if that index exists and is not already selected.
    const std::int64_t first = std::int64_t{m_selTotle} * pageno;
    IThumbnailStrip& icons = *m_controls.thumbnails;
    if (first >= 0 && first < icons.IconSum() && first != icons.ImSelect())
        icons.SetImSelect(static_cast<std::int32_t>(first));
}
