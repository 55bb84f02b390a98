/*
 * Reacts to the main tab strip and the inner page strips of the report window. SSTab1_Click saves
 * the writing tab's section text when that tab is left, then hides or loads the palette, runs the
 * layout hook and calls one loader for the new tab. The loaders remember what they last loaded
 * (m_formatStudy, m_formatGroup, m_captureExam), so repeat visits redo only what changed. Loading
 * study images disables the tab strip and starts a single-shot timer, and StudyWaitExpired
 * re-enables the strip only if it is still disabled.
 */
#include "workstation/panels/TabSwitch.h"

#include "workstation/controls/ICaptureControl.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/controls/IStudyTabs.h"
#include "workstation/core/IMainWindowFace.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/panels/DeviceGroup.h"
#include "workstation/panels/IPanelFace.h"
#include "workstation/panels/IPanelLink.h"
#include "workstation/panels/IToolPalette.h"

#include "common/report_controls/ILarderCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/paths/PathNames.h"

namespace {

enum Tab : int { Management = 0, Writing = 1, Format = 2, Images = 3, Analysis = 4, Capture = 5 };

}  // namespace

TabSwitch::TabSwitch(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace, HostedControls controls,
                     IToolPalette& palette, IPanelLink& link, QString programFolder, Hooks hooks)
    : m_state(state), m_face(face), m_panel(panelFace), m_controls(controls), m_palette(palette), m_link(link),
      m_programFolder(std::move(programFolder)), m_hooks(std::move(hooks))
{
    // The trailing slash lets the "data/format/" path be appended directly.
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith(QLatin1Char('/')))
        m_programFolder += QLatin1Char('/');
    // The lambda captures this; the timer is a member, so it cannot fire after the object is gone.
    m_studyWait.setSingleShot(true);
    QObject::connect(&m_studyWait, &QTimer::timeout, [this] { StudyWaitExpired(); });
}

void TabSwitch::HidePalette()
{
    if (m_state.menubar_flags != 0)
        m_palette.SetVisible(false);
}

void TabSwitch::SSTab1_Click(int previousTab)
{
    // Leaving the writing tab stores the current section's text in the record item named by that
    // section's caption.
    if (previousTab == Writing) {
        ILarderCtrl& record = *m_controls.record;
        const QString caption = m_panel.SectionCaption(m_panel.CurrentSectionPage());
        record.SetItemValue(record.ItemIndex(caption), -1, m_panel.SectionText());
    }
    const int tab = m_face.CurrentTab();
    auto layout = [&] {
        if (m_hooks.layoutIfStale)
            m_hooks.layoutIfStale(tab);
    };
    switch (tab) {
    case Management:
        HidePalette();
        layout();
        break;
    case Writing:
        HidePalette();
        layout();
        ReportWritingTab();
        break;
    case Format:
        HidePalette();
        layout();
        FormatTab();
        break;
    // The palette is loaded hidden only when menubar_flags is 0, and tab 3 never hides it.
    case Images:
        if (m_state.menubar_flags == 0)
            m_palette.LoadHidden();
        layout();
        StudyImagesTab();
        break;
    case Capture:
        layout();
        CaptureTab();
        break;
    // The analysis tab and any unknown tab get neither layout nor loading.
    default:
        break;
    }
}

void TabSwitch::ReportWritingTab()
{
    const int nodes = m_panel.TreeNodeCount();
    // Collapses up to the first two tree nodes, as many as exist.
    if (nodes >= 1)
        m_panel.CollapseTreeNode(1);
    if (nodes >= 2)
        m_panel.CollapseTreeNode(2);
    const std::optional<DeviceGroup> group = DeviceGroup::Find(m_state.LoginDevice);
    if (!group)
        return;
    // The tree is rebuilt only when its first node's key differs from the group's root key, so
    // returning with the same device group leaves the tree untouched.
    if (nodes > 0 && m_panel.TreeNodeKey(1) == group->rootKey)
        return;
    if (nodes > 0)
        m_panel.ClearTree();
    m_panel.AddTemplateRoot(group->rootKey, group->rootText, DeviceGroup::kGroupRootImage);
    m_panel.AddTemplateRoot(group->DefaultRootKey(), DeviceGroup::kDefaultRootText, DeviceGroup::kDefaultRootImage);
}

void TabSwitch::FormatTab()
{
    IReportFormatControl& format = *m_controls.reportFormat;
    // The format control is told about a study change once per new study UID.
    if (m_state.CurrentStudyUID != m_formatStudy) {
        m_formatStudy = m_state.CurrentStudyUID;
        format.StudyChanged();
    }
    const std::optional<DeviceGroup> group = DeviceGroup::Find(m_state.LoginDevice);
    // Formats are listed again only when the group's folder word changes. With no group found, the
    // previous list stays.
    if (group && group->folderWord != m_formatGroup) {
        m_formatGroup = group->folderWord;
        m_panel.ClearFormatList();
        const QString folder = m_programFolder + QStringLiteral("data/format/") + m_formatGroup + QLatin1Char('/');
        format.ListFormats(folder);
        // The first listed format is opened; an empty list or an unsafe name starts a new format
        // instead.
        const QString first = m_panel.FormatCount() > 0 ? m_panel.FormatEntry(0) : QString();
        // The entry names a file of the folder; a name that could leave it is not opened.
        if (!first.isEmpty() && platform::IsSafeFileName((first + QStringLiteral(".rep")).toStdString())) {
            m_panel.SelectFormat(0);
            format.OpenFormat(folder + first + QStringLiteral(".rep"));
        } else {
            format.NewFormat();
        }
    }
    // Variables are updated and the report redrawn on every visit, changed or not.
    format.UpdateVariables();
    format.Redraw(0);
}

void TabSwitch::StudyImagesTab()
{
    IStudyTabs& tabs = *m_controls.studyTabs;
    const QString uid = m_state.CurrentStudyUID;
    // Nothing happens without a current study, or when the tabs already hold it.
    if (uid.isEmpty() || tabs.FindStudy(uid))
        return;
    // Only one study page is kept open: any existing page is closed first.
    if (tabs.GetPageCount() != 0)
        tabs.ClosePage(QString());
    if (!m_palette.ViewModeChosen(0))
        m_palette.ChooseViewMode(0);
    ILarderCtrl& record = *m_controls.record;
    tabs.CreatePage();
    const struct {
        std::int32_t command;
        QString value;
    } fields[] = {
        {0, m_state.LocalLinkTitle},
        {1000, record.GetValue(QString(), 47)},
        {1001, record.GetValue(QString(), 45)},
        {1002, record.GetValue(QString(), 44)},
        {1003, record.GetValue(QString(), 39)},
        {1006, uid},
        {1007, record.GetValue(QString(), 48)},
        {1012, record.GetValue(QString(), 9)},
    };
    for (const auto& field : fields)
        tabs.SetParamString(field.command, field.value);
    // Asks the local peer for the study's images. The tab strip then stays disabled until status
    // event 0 or the timer re-enables it.
    m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_LOAD_STUDY, uid);
    m_face.SetTabStripEnabled(false);
    m_studyWait.start(m_studyWaitMs);
}

void TabSwitch::StudyWaitExpired()
{
    // If the images already arrived and re-enabled the strip, the expired timer does nothing.
    if (m_face.TabStripEnabled())
        return;
    m_face.SetTabStripEnabled(true);
    m_panel.ShowMessage(kStudyWaitMessage);
}

void TabSwitch::CaptureTab()
{
    if (m_state.CurrentStudyUID.isEmpty() && m_controls.studyTabs->GetPageCount() != 0)
        m_controls.studyTabs->ClosePage(QString());
    // The capture tool is set up at most once per exam number.
    if (m_state.CurrentExamNo == m_captureExam)
        return;
    m_captureExam = m_state.CurrentExamNo;
    ICaptureControl& capture = *m_controls.capture;
    capture.CreateTools(m_state.LoginDevice, 1);
    // The capture control applies the mode before it takes the fields.
    capture.ChangeMode(1);
    // Fields 48 down to 23 are passed as commands 2498 down to 2473 (for example, field 30 as
    // 2480). Command 2499 with empty text follows the last field.
    for (int f = 48; f >= 23; --f)
        capture.PassCommand(2450 + f, m_controls.record->GetValue(QString(), f));
    capture.PassCommand(2499, QString());
}

void TabSwitch::SSTab2_Click(int shownPage)
{
    // Command3 is enabled only while page 1 is shown.
    m_face.SetButtonEnabled(QStringLiteral("Command3"), shownPage == 1);
    if (shownPage == 1)
        m_panel.FocusSectionText();
    else if (shownPage == 2 && m_hooks.valueListClick)
        m_hooks.valueListClick();
}

void TabSwitch::SSTab3_Click(int previousPage)
{
    ILarderCtrl& record = *m_controls.record;
    // The previous page's text is saved under its own caption before the current page's item is
    // shown.
    record.SetItemValue(record.ItemIndex(m_panel.SectionCaption(previousPage)), -1, m_panel.SectionText());
    record.ShowItem(record.ItemIndex(m_panel.SectionCaption(m_panel.CurrentSectionPage())));
    m_panel.FocusSectionText();
}

void TabSwitch::SSTab4_Click()
{
    if (m_hooks.refreshFieldPage)
        m_hooks.refreshFieldPage();
}

void TabSwitch::SSTab6_Click()
{
    if (m_hooks.refreshFieldPage)
        m_hooks.refreshFieldPage();
}
