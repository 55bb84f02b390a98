#pragma once
// The report format designer of tab 2: the format list, the format and page
// buttons, the parts library, the page strip, design mode, the property grid with
// its in-place editor, the right-click menu and the report document's events. It
// drives the document through IReportFormatControl and its dialogs through
// IFormatDialogs, and serves the variable chooser (IPropertyGrid) and the name
// dialog (IFormatList). Owns nothing; every reference outlives it. UI thread only.
// Messages are boxes titled "Merevane" through the platform's IMessageBox; a part
// is written only under a safe name and over an existing file only when confirmed.

#include "workstation/controls/IFormatList.h"
#include "workstation/controls/IPropertyGrid.h"
#include "workstation/core/HostedControls.h"
#include "workstation/designer/IDesignerFace.h"
#include "workstation/designer/IFormatEvents.h"

#include <cstdint>
#include <functional>

class IFormatDialogs;

class FormatDesigner : public IFormatEvents, public IPropertyGrid, public IFormatList {
public:
    // The object kinds of the document.
    static constexpr std::int32_t kRegion = 1, kVariable = 2, kText = 3, kPicture = 4;

    // programFolder: the program folder; formatGroup: the current FormatGroup (the
    // folder word the tab switch chose, empty before).
    FormatDesigner(IDesignerFace& face, HostedControls controls, QString programFolder,
                   std::function<QString()> formatGroup);

    // The dialogs (null: none yet; their calls are skipped).
    void SetDialogs(IFormatDialogs* dialogs) { m_dialogs = dialogs; }
    // Puts the face in its first state: design controls off, editor hidden.
    void Start();

    // --- the face's events ------------------------------------------------------
    // A format chosen in the list: opened, its variables updated, and in design mode
    // the grid listed again for its selection (none right after opening). The list
    // emptied (a group without formats): the grid emptied.
    void Combo1_Click();
    void Command14_Click();  // "保存" (format)
    void Command15_Click();  // "新建"
    void Command21_Click();  // "添加一页"
    void Command20_Click();  // "删除一页"
    void Command12_Click();  // "保存" (part)
    void Command13_Click();  // "删除" (part)
    void List2_DblClick();
    // page: the strip's, counted from 0.
    void PageLable2_CurrentPage(std::int32_t page);
    void Check1_Click();
    void ListView2_DblClick();
    void ListView2_RightButton();
    void Text2_LostFocus();
    void MenuChosen(FormatMenuEntry entry);

    // Commits the in-place editor when it is shown: the grid row and the document
    // take the edited value; a value left unchanged sends the document nothing.
    void CommitEditor();
    // Design mode only: the grid emptied and listed again for the selected object.
    void RefreshGrid();

    // The file of format name under the current group, and of part name; empty when
    // the name cannot name a file there.
    QString FormatFile(const QString& name) const;
    QString PartFile(const QString& name) const;
    int SelectItem() const override { return m_selectItem; }

    // --- IFormatEvents -------------------------------------------------------------
    void FormatListed(const QString& name) override;
    void PartListed(const QString& name) override;
    void PageChanged(std::int32_t count, std::int32_t current) override;
    void ObjectSelected(std::int32_t id) override;
    void PropertyRow(const QString& name, const QString& value) override;
    void PropertySelect() override;
    void PropertyEdit(std::int32_t mode, const QString& text) override;
    void ContextMenu(std::int32_t kind) override;
    void VariableRequest(const QString& name) override;
    void PrintImageRequest(std::int32_t number) override;
    void FontEntry(const QString& name, std::int32_t size) override;

    // --- IPropertyGrid (rows counted from 1, as select_item) ------------------------
    bool HasSelectedRow() const override;
    QString RowName(int row) const override;
    void SetRowValue(int row, const QString& value) override;

    // --- IFormatList ---------------------------------------------------------------
    QStringList FormatNames() const override;
    void SelectFormat(int index) override;
    void AppendFormat(const QString& name) override;
    QString FormatFolder() const override;

    // Texts of the boxes this designer shows.
    static const QString kEnterName;      // "输入一个文件名"
    static const QString kPartExists;     // "部件文件已经存在"
    static const QString kBadPartName;
    static const QString kNoObject;
    static const QString kOverwritePart;
    static const QString kPartNotSaved;

private:
    IReportFormatControl& Format() const { return *m_controls.reportFormat; }
    bool Design() const { return m_face.DesignChecked(); }
    void Insert(std::int32_t kind);
    void AfterLevelChange(std::int32_t level);
    void PlaceEditorOnSelectedRow();
    void ChooseSelectedProperty();
    void SetSelectedRowValue(const QString& value);

    IDesignerFace& m_face;
    HostedControls m_controls;
    QString m_programFolder;  // ends with "/"
    std::function<QString()> m_formatGroup;
    IFormatDialogs* m_dialogs = nullptr;
    int m_selectItem = 0;  // select_item: 1-based row under the editor, 0 none
    bool m_committing = false;
};
