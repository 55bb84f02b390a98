/*
 * Carries the format designer's logic between its face (the widgets behind IDesignerFace) and the
 * report document reached through HostedControls. Widget events arrive as the *_Click and
 * ListView2_* handlers, and the document's events as IFormatEvents calls. Most handlers call the
 * document and then refill the property grid. The grid is filled by ListProperties, whose
 * PropertyRow events arrive during that call, so each refill clears the grid first. An open
 * in-place editor is committed by CommitEditor before actions that change the object or the
 * format, so a pending edit lands on the object it was made for.
 */
#include "workstation/designer/FormatDesigner.h"

#include "workstation/controls/IFormatDialogs.h"
#include "workstation/controls/IPageStrip.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/controls/IViewerControl.h"
#include "workstation/designer/TypedName.h"

#include "common/report_controls/ILarderCtrl.h"
#include "platform/loop/IMessageBox.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QFileInfo>

namespace {

const QString kCaption = QStringLiteral("Merevane");
const QString kFormatExtension = QStringLiteral(".rep");
const QString kPartExtension = QStringLiteral(".dat");

void Say(const QString& text)
{
    platform::ShowMessage(text, kCaption, platform::MessageBoxStyle::kOk);
}

// A name from a list (a file the folder already holds, or one typed and checked).
bool NamesFile(const QString& name, const QString& extension)
{
    // An empty name gives false before the file-name check runs; otherwise the name plus its
    // extension must pass platform::IsSafeFileName.
    return !name.isEmpty() && platform::IsSafeFileName((name + extension).toStdString());
}

}  // namespace

const QString FormatDesigner::kEnterName = QStringLiteral("输入一个文件名");
const QString FormatDesigner::kPartExists = QStringLiteral("部件文件已经存在");
const QString FormatDesigner::kBadPartName = QStringLiteral("部件名不能含有 \\、/、:、.. 或控制字符");
const QString FormatDesigner::kNoObject = QStringLiteral("请先选中要保存为部件的对象");
const QString FormatDesigner::kOverwritePart = QStringLiteral("部件文件已经存在，要覆盖它吗？");
const QString FormatDesigner::kPartNotSaved = QStringLiteral("部件文件没有写成");

FormatDesigner::FormatDesigner(IDesignerFace& face, HostedControls controls, QString programFolder,
                               std::function<QString()> formatGroup)
    : m_face(face), m_controls(controls), m_programFolder(std::move(programFolder)),
      m_formatGroup(std::move(formatGroup))
{
    // The slash is added once so the paths below join by plain concatenation; for example,
    // "/opt/prog" becomes "/opt/prog/".
    if (!m_programFolder.endsWith(QLatin1Char('/')))
        m_programFolder += QLatin1Char('/');
}

void FormatDesigner::Start()
{
    m_face.HideEditor();
    m_face.SetDesignControls(m_face.DesignChecked());
}

QString FormatDesigner::FormatFolder() const
{
    const QString group = m_formatGroup ? m_formatGroup() : QString();
    // The group is read anew on each call, so a group change takes effect here without any notice.
    return m_programFolder + QStringLiteral("data/format/") + group + QLatin1Char('/');
}

QString FormatDesigner::FormatFile(const QString& name) const
{
    const QString group = m_formatGroup ? m_formatGroup() : QString();
    // An empty result means no file, and callers then skip the open or save. For example, group
    // "CT" and name "Chest" give <program>/data/format/CT/Chest.rep.
    if (group.isEmpty() || !NamesFile(name, kFormatExtension))
        return {};
    return FormatFolder() + name + kFormatExtension;
}

QString FormatDesigner::PartFile(const QString& name) const
{
    if (!NamesFile(name, kPartExtension))
        return {};
    return m_programFolder + QStringLiteral("data/format/part/") + name + kPartExtension;
}

// --- format list and buttons ---------------------------------------------------------

void FormatDesigner::Combo1_Click()
{
    if (m_face.FormatCount() == 0) {
        // The list was emptied (a login of a group without formats): no format of
        // it is open, and the grid shows nothing of the one it held.
        CommitEditor();
        m_face.ClearGrid();
        return;
    }
    // An index of -1 (no entry chosen) leaves the open format as it is.
    const int index = m_face.FormatIndex();
    if (index < 0)
        return;
    const QString file = FormatFile(m_face.FormatEntry(index));
    if (file.isEmpty())
        return;
    CommitEditor();
    Format().OpenFormat(file);
    Format().UpdateVariables();
    Format().Redraw(0);
    // The grid showed an object of the format left: it shows the new one's selection.
    RefreshGrid();
}

void FormatDesigner::Command14_Click()
{
    const int index = m_face.FormatIndex();
    // Both a negative index and an empty list end the save without a message.
    if (index < 0 || m_face.FormatCount() == 0)
        return;
    const QString file = FormatFile(m_face.FormatEntry(index));
    if (!file.isEmpty())
        Format().SaveFormat(file);
}

void FormatDesigner::Command15_Click()
{
    // The pending edit is written to the old format before NewFormat replaces it; the name dialog
    // opens last, and only when dialogs are set.
    CommitEditor();
    Format().NewFormat();
    RefreshGrid();
    if (m_dialogs)
        m_dialogs->NewFormatName();
}

void FormatDesigner::Command21_Click() { Format().AddPage(); }

// The page strip counts its pages from 0, the document from 1.

void FormatDesigner::Command20_Click()
{
    // For example, strip selection 0 deletes document page 1. Without a page strip nothing is
    // deleted.
    if (m_controls.reportPages)
        Format().DeletePage(m_controls.reportPages->Select() + 1);
}

void FormatDesigner::Command12_Click()
{
    // The checks run in order, and each one that stops says why: an empty name, an entry already
    // listed (exact match), a name IsSafeTypedName rejects, no current object (0), and then a
    // declined overwrite.
    const QString name = m_face.PartName();
    if (name.isEmpty()) {
        Say(kEnterName);
        return;
    }
    for (int i = 0; i < m_face.PartCount(); ++i)
        if (m_face.PartEntry(i) == name) {
            Say(kPartExists);
            return;
        }
    if (!IsSafeTypedName(name, kPartExtension)) {
        Say(kBadPartName);
        return;
    }
    // The name joins the list only with a part file behind it.
    if (Format().GetCurrentObject() == 0) {
        Say(kNoObject);
        return;
    }
    const QString file = PartFile(name);
    // The question's default button is No, and any answer but Yes leaves both the file and the
    // list unchanged.
    if (QFileInfo::exists(file) &&
        platform::ShowMessage(kOverwritePart, kCaption,
                              platform::MessageBoxStyle::kYesNo | platform::MessageBoxStyle::kIconQuestion |
                                  platform::MessageBoxStyle::kDefaultButton2) != platform::MessageBoxResult::Yes)
        return;
    if (!Format().SavePart(file)) {
        Say(kPartNotSaved);
        return;
    }
    m_face.AppendPart(name);
}

void FormatDesigner::Command13_Click()
{
    const int index = m_face.PartIndex();
    if (index < 0)
        return;
    // The entry leaves the list whatever DeletePart returns, and also when its name gives no file
    // path.
    const QString file = PartFile(m_face.PartEntry(index));
    if (!file.isEmpty())
        Format().DeletePart(file);
    m_face.RemovePart(index);
}

void FormatDesigner::List2_DblClick()
{
    // Parts go only into a region: the current object's kind must be kRegion and a part must be
    // selected; otherwise nothing happens.
    if (Format().GetObjectKind(Format().GetCurrentObject()) != kRegion)
        return;
    const int index = m_face.PartIndex();
    if (index < 0)
        return;
    const QString file = PartFile(m_face.PartEntry(index));
    if (!file.isEmpty())
        Format().InsertPart(file);
}

void FormatDesigner::PageLable2_CurrentPage(std::int32_t page)
{
    // Turns the strip's 0-based page into the document's 1-based page; for example, strip page 2
    // becomes document page 3.
    Format().SetCurrentPage(page + 1);
    Format().Redraw(0);
}

void FormatDesigner::Check1_Click()
{
    CommitEditor();
    const bool on = m_face.DesignChecked();
    m_face.SetDesignControls(on);
    // With design on, the grid is refilled from the current object; with it off, the grid keeps
    // its rows.
    if (on) {
        Format().SetEditMode(1, 0);
        m_face.ClearGrid();
        Format().ListProperties(Format().GetCurrentObject());
    } else {
        Format().SetEditMode(1, 1);
    }
}

// --- property grid and editor ----------------------------------------------------------

void FormatDesigner::CommitEditor()
{
    // m_committing stops re-entry. HideEditor moves focus away, which raises Text2_LostFocus and
    // calls back here while the flag is set.
    if (m_committing || !m_face.EditorVisible())
        return;
    m_committing = true;  // hiding the editor takes its focus away
    m_face.HideEditor();
    m_committing = false;
    // m_selectItem holds the edited row plus one; for example, 3 means grid row 2. A row outside
    // the current grid, such as one cleared since the editor opened, is dropped.
    const int row = m_selectItem - 1;
    if (row < 0 || row >= m_face.GridRowCount())
        return;
    const QString text = m_face.EditorText();
    // An unchanged value writes nothing and skips the redraw.
    if (m_face.GridRowValue(row) == text)
        return;
    m_face.SetGridRowValue(row, text);
    Format().SetProperty(Format().GetCurrentObject(), m_face.GridRowName(row), text);
    Format().Redraw(0);
}

void FormatDesigner::RefreshGrid()
{
    // With design off, the grid is not touched and keeps its old rows.
    if (!Design())
        return;
    m_face.ClearGrid();
    Format().ListProperties(Format().GetCurrentObject());
}

void FormatDesigner::Text2_LostFocus() { CommitEditor(); }

void FormatDesigner::ChooseSelectedProperty()
{
    const int row = m_face.SelectedRow();
    if (m_face.GridRowCount() == 0 || row < 0)
        return;
    Format().ChooseProperty(m_face.GridRowName(row), m_face.GridRowValue(row));
}

void FormatDesigner::ListView2_DblClick() { ChooseSelectedProperty(); }

void FormatDesigner::ListView2_RightButton() { ChooseSelectedProperty(); }

void FormatDesigner::PlaceEditorOnSelectedRow()
{
    const int row = m_face.SelectedRow();
    if (row < 0)
        return;
    m_selectItem = row + 1;
    m_face.ShowEditor(row, m_face.GridRowValue(row));
}

void FormatDesigner::SetSelectedRowValue(const QString& value)
{
    const int row = m_face.SelectedRow();
    // No row check is made here; PropertyEdit checks for a selected row before it calls this.
    m_face.SetGridRowValue(row, value);
    Format().SetProperty(Format().GetCurrentObject(), m_face.GridRowName(row), value);
    Format().Redraw(0);
}

void FormatDesigner::PropertySelect() { PlaceEditorOnSelectedRow(); }

void FormatDesigner::PropertyEdit(std::int32_t mode, const QString& text)
{
    const int row = m_face.SelectedRow();
    if (m_face.GridRowCount() == 0 || row < 0)
        return;
    // Mode 0 writes the text as the row's new value; mode 1 names the kind of editor in the text;
    // any other mode is ignored.
    if (mode == 0) {
        SetSelectedRowValue(text);
        return;
    }
    if (mode != 1)
        return;
    if (text == QLatin1String("STRING")) {
        PlaceEditorOnSelectedRow();
    } else if (text == QLatin1String("FONT")) {
        if (!m_dialogs)
            return;
        // The row's text is read as an integer, or 0 if it is not a number. EditFonts may change
        // the value, and the new number is written back only when EditFonts returns true.
        std::int32_t modleFlags = m_face.GridRowValue(row).trimmed().toInt();
        if (m_dialogs->EditFonts(modleFlags))
            SetSelectedRowValue(QString::number(modleFlags));
    } else if (text == QLatin1String("VALUE")) {
        // The row is recorded as row + 1 before the value chooser opens; RowName and SetRowValue
        // use the same 1-based numbering.
        m_selectItem = row + 1;
        if (m_dialogs)
            m_dialogs->ChooseValue();
    }
    // "COLOR" and any other type: shown, not edited here.
}

bool FormatDesigner::HasSelectedRow() const { return m_face.GridRowCount() > 0 && m_face.SelectedRow() >= 0; }

QString FormatDesigner::RowName(int row) const
{
    // Row 1 is grid row 0. A row out of range gives an empty name here, and SetRowValue ignores
    // it.
    return row >= 1 && row <= m_face.GridRowCount() ? m_face.GridRowName(row - 1) : QString();
}

void FormatDesigner::SetRowValue(int row, const QString& value)
{
    if (row >= 1 && row <= m_face.GridRowCount())
        m_face.SetGridRowValue(row - 1, value);
}

// --- inserting and the menu -------------------------------------------------------------

void FormatDesigner::Insert(std::int32_t kind)
{
    CommitEditor();
    const std::int32_t id = Format().GetCurrentObject();
    // Objects are inserted only into a region; for any other kind of object the designer beeps and
    // changes nothing.
    if (Format().GetObjectKind(id) != kRegion) {
        platform::MessageBeep();
        return;
    }
    Format().InsertObject(id, kind);
    Format().Redraw(0);
    RefreshGrid();
}

void FormatDesigner::AfterLevelChange(std::int32_t level)
{
    CommitEditor();
    Format().ChangeLevel(level);
    Format().Redraw(0);
    RefreshGrid();
}

void FormatDesigner::MenuChosen(FormatMenuEntry entry)
{
    switch (entry) {
    case FormatMenuEntry::InsertText: Insert(kText); break;
    case FormatMenuEntry::InsertVariable: Insert(kVariable); break;
    case FormatMenuEntry::InsertPicture: Insert(kPicture); break;
    case FormatMenuEntry::SplitRegion:
        CommitEditor();
        if (m_dialogs)
            m_dialogs->SplitRegion();
        break;
    case FormatMenuEntry::DeleteObject:
        CommitEditor();
        Format().DeleteObject();
        Format().Redraw(0);
        RefreshGrid();
        break;
    // LevelDown passes 1 and LevelUp passes 0 to ChangeLevel.
    case FormatMenuEntry::LevelDown: AfterLevelChange(1); break;
    case FormatMenuEntry::LevelUp: AfterLevelChange(0); break;
    case FormatMenuEntry::InsertMacro:
    case FormatMenuEntry::MoveCursor: break;  // no action
    }
}

// --- the document's events --------------------------------------------------------------

void FormatDesigner::FormatListed(const QString& name) { m_face.AppendFormat(name); }

void FormatDesigner::PartListed(const QString& name) { m_face.AppendPart(name); }

void FormatDesigner::PageChanged(std::int32_t count, std::int32_t current)
{
    IPageStrip* strip = m_controls.reportPages;
    if (!strip)
        return;
    // Each call writes only a value that differs. For example, count 4 and current 2 give total 4
    // and selection 1.
    if (strip->Totle() != count)
        strip->SetTotle(count);
    // Setting the strip's page raises its CurrentPage, which sets the same page again
    // and ends here.
    if (strip->Select() != current - 1)
        strip->SetSelect(current - 1);
}

void FormatDesigner::ObjectSelected(std::int32_t id)
{
    CommitEditor();
    // The editor is committed even with design off; only the grid refill depends on design.
    if (!Design())
        return;
    m_face.ClearGrid();
    Format().ListProperties(id);
}

void FormatDesigner::PropertyRow(const QString& name, const QString& value) { m_face.AddGridRow(name, value); }

void FormatDesigner::ContextMenu(std::int32_t kind)
{
    static constexpr FormatMenuEntry kInserts[] = {FormatMenuEntry::InsertText, FormatMenuEntry::InsertVariable,
                                                   FormatMenuEntry::InsertMacro, FormatMenuEntry::InsertPicture,
                                                   FormatMenuEntry::SplitRegion};
    // With design on, DeleteObject is shown. A region shows the insert entries; kinds 0 and 2 to 6
    // hide them; any other kind leaves them as the last popup set them.
    if (Design()) {
        m_face.SetMenuEntryVisible(FormatMenuEntry::DeleteObject, true);
        if (kind == kRegion)
            for (FormatMenuEntry entry : kInserts)
                m_face.SetMenuEntryVisible(entry, true);
        else if (kind == 0 || (kind >= 2 && kind <= 6))
            for (FormatMenuEntry entry : kInserts)
                m_face.SetMenuEntryVisible(entry, false);
    } else {
        for (FormatMenuEntry entry : kInserts)
            m_face.SetMenuEntryVisible(entry, false);
        m_face.SetMenuEntryVisible(FormatMenuEntry::DeleteObject, false);
    }
    m_face.PopupMenu();
}

void FormatDesigner::VariableRequest(const QString& name)
{
    // Without a record control, the variable is set to an empty value.
    const QString value = m_controls.record ? m_controls.record->GetValue(name, -1) : QString();
    Format().SetVariable(name, value);
}

void FormatDesigner::PrintImageRequest(std::int32_t number)
{
    // The request is dropped when there is no viewer.
    if (m_controls.viewer)
        m_controls.viewer->PrintImage(number);
}

void FormatDesigner::FontEntry(const QString& name, std::int32_t size)
{
    if (m_dialogs)
        m_dialogs->AddFontRow(name, size);
}

// --- IFormatList ----------------------------------------------------------------------

QStringList FormatDesigner::FormatNames() const
{
    QStringList names;
    for (int i = 0; i < m_face.FormatCount(); ++i)
        names << m_face.FormatEntry(i);
    return names;
}

void FormatDesigner::SelectFormat(int index)
{
    // An index out of range is ignored. Combo1_Click is called directly because the face raises no
    // event for a selection the designer makes.
    if (index < 0 || index >= m_face.FormatCount())
        return;
    m_face.SelectFormat(index);
    Combo1_Click();
}

void FormatDesigner::AppendFormat(const QString& name) { m_face.AppendFormat(name); }
