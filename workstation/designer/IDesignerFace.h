#pragma once
// What the format designer asks of its Qt face on tab 2: the format list Combo1,
// the parts list List2 with the name box Text3, the design box Check1 with the
// controls it enables and shows, the property grid ListView2 with its in-place
// editor Text2, and the right-click menu editformat. Rows are counted from 0 here.
// UI thread only; calls made by the designer raise none of the face's own events.

#include <QtCore/QString>

enum class FormatMenuEntry {
    InsertText,      // "插入文字"
    InsertVariable,  // "插入变量"
    InsertMacro,     // "插入宏"
    InsertPicture,   // "插入图形"
    SplitRegion,     // "区域拆分"
    DeleteObject,    // "删除对象"
    MoveCursor,      // "移动光标"
    LevelUp,         // "进入上层"
    LevelDown,       // "进入下层"
};

class IDesignerFace {
public:
    virtual ~IDesignerFace() = default;

    // Combo1: -1 when no entry is selected.
    virtual int FormatCount() const = 0;
    virtual QString FormatEntry(int index) const = 0;
    virtual int FormatIndex() const = 0;
    virtual void AppendFormat(const QString& name) = 0;
    virtual void SelectFormat(int index) = 0;

    // List2 and Text3: -1 when no entry is selected.
    virtual int PartCount() const = 0;
    virtual QString PartEntry(int index) const = 0;
    virtual int PartIndex() const = 0;
    virtual void AppendPart(const QString& name) = 0;
    virtual void RemovePart(int index) = 0;
    virtual QString PartName() const = 0;

    // Check1, and what it governs: "新建", "保存", "添加一页", "删除一页" enabled and the
    // frames "报告属性页" and "部件库" shown.
    virtual bool DesignChecked() const = 0;
    virtual void SetDesignControls(bool on) = 0;

    // ListView2. SelectedRow: the current row when it is also selected, else -1.
    virtual void ClearGrid() = 0;
    virtual void AddGridRow(const QString& name, const QString& value) = 0;
    virtual int GridRowCount() const = 0;
    virtual int SelectedRow() const = 0;
    virtual QString GridRowName(int row) const = 0;
    virtual QString GridRowValue(int row) const = 0;
    virtual void SetGridRowValue(int row, const QString& value) = 0;

    // Text2 laid over the value cell of row, holding text fully selected, shown and
    // focused.
    virtual void ShowEditor(int row, const QString& text) = 0;
    virtual void HideEditor() = 0;
    virtual bool EditorVisible() const = 0;
    virtual QString EditorText() const = 0;

    // editformat: an entry's visibility; the menu popped up at the pointer.
    virtual void SetMenuEntryVisible(FormatMenuEntry entry, bool visible) = 0;
    virtual bool MenuEntryVisible(FormatMenuEntry entry) const = 0;
    virtual void PopupMenu() = 0;
};
