/*
 * DeleteDialogLogic holds the chosen option and carries out the delete. It disables the images
 * option when the viewer reports nothing, and calls close after either delete or cancel.
 */
#include "workstation/palette/DeleteDialogLogic.h"

#include "workstation/controls/IStudyTabs.h"
#include "workstation/controls/IThumbnailStrip.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/palette/IPaletteViewer.h"
#include "workstation/panels/IPanelFace.h"
#include "workstation/panels/IPanelLink.h"

#include "message_link/CommandCodes.h"

DeleteDialogLogic::DeleteDialogLogic(WorkstationState& state, IPaletteViewer& viewer, IThumbnailStrip& thumbnails,
                                     IStudyTabs& studyTabs, IPanelFace& seriesList, IPanelLink& link)
    : m_state(state), m_viewer(viewer), m_thumbnails(thumbnails), m_studyTabs(studyTabs), m_series(seriesList),
      m_link(link)
{
}

void DeleteDialogLogic::Load()
{
    // GetInfo(0, -1) returning -1 disables option 0 and moves the default to option 1.
    m_imagesEnabled = m_viewer.GetInfo(0, -1) != -1;
    m_option = m_imagesEnabled ? 0 : 1;
}

void DeleteDialogLogic::ChooseOption(int index)
{
    // Option 0 is refused while disabled; any index other than 0 or 1 is ignored.
    if (index == 0 && !m_imagesEnabled)
        return;
    if (index == 0 || index == 1)
        m_option = index;
}

void DeleteDialogLogic::Command1_Click()
{
    if (m_option == 0)
        DeleteImages();
    else
        DeleteStudy();
    Close();
}

void DeleteDialogLogic::Command2_Click()
{
    Close();
}

void DeleteDialogLogic::DeleteImages()
{
    // The strip's icon is cleared before the viewer deletes its marked images. A study handle of 0
    // then stops the follow-up.
    m_thumbnails.SetIcon(0, 0);
    m_viewer.DeleteSelect();
    const std::int32_t hd = m_studyTabs.GetStudy();
    if (hd == 0)
        return;
    if (m_series.SeriesCount() > 0) {
        m_series.SelectSeries(0);
        const int selected = m_series.SelectedSeries();
        m_viewer.CallAPI(1, 8, selected);
        m_thumbnails.SetIcon(hd, selected);
    } else if (!m_state.CurrentStudyUID.isEmpty()) {
        // ClosePage with an empty text would close every study tab.
        m_studyTabs.ClosePage(m_state.CurrentStudyUID);
    }
}

void DeleteDialogLogic::DeleteStudy()
{
    const QString uid = m_state.CurrentStudyUID;
    if (uid.isEmpty())
        return;
    // The delete command goes to the local peer only when the tab really closed.
    if (m_studyTabs.ClosePage(uid))
        m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_DELETE_STUDY, uid);
}

void DeleteDialogLogic::Close()
{
    if (close)
        close();
}
