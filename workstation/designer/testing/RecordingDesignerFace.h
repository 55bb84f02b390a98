/*
 * Keeps every face state in public fields that a test sets before a designer call and reads after
 * it. The selection changes by itself in only three places: a part removal, a grid clear and the
 * first grid row added.
 */
#pragma once
// The designer's face for tests: lists and grid as plain vectors, the editor and
// the menu as flags, every popup counted. UI thread only.

#include "workstation/designer/IDesignerFace.h"

#include <QtCore/QStringList>

#include <map>
#include <utility>
#include <vector>

class RecordingDesignerFace : public IDesignerFace {
public:
    QStringList formats;
    int formatIndex = -1;
    QStringList parts;
    int partIndex = -1;
    QString partName;
    bool design = false;
    // Starts true so that a test can see Start() turn the design controls off.
    bool designControls = true;
    std::vector<std::pair<QString, QString>> grid;
    int selectedRow = -1;
    bool editorShown = false;
    int editorRow = -1;
    QString editorText;
    std::map<FormatMenuEntry, bool> menu;
    int popups = 0;

    int FormatCount() const override { return int(formats.size()); }
    QString FormatEntry(int index) const override { return formats.value(index); }
    int FormatIndex() const override { return formatIndex; }
    void AppendFormat(const QString& name) override { formats << name; }
    void SelectFormat(int index) override { formatIndex = index; }
    int PartCount() const override { return int(parts.size()); }
    QString PartEntry(int index) const override { return parts.value(index); }
    int PartIndex() const override { return partIndex; }
    void AppendPart(const QString& name) override { parts << name; }
    void RemovePart(int index) override
    {
        parts.removeAt(index);
        // Any removal drops the part selection, so a second delete without a new pick sees -1.
        partIndex = -1;
    }
    QString PartName() const override { return partName; }
    bool DesignChecked() const override { return design; }
    void SetDesignControls(bool on) override { designControls = on; }
    void ClearGrid() override
    {
        grid.clear();
        selectedRow = -1;
    }
    void AddGridRow(const QString& name, const QString& value) override
    {
        grid.emplace_back(name, value);
        // The first row added becomes the selected one, so a grid listed from empty has row 0
        // selected, as SelectedRow then reports.
        if (grid.size() == 1)
            selectedRow = 0;
    }
    int GridRowCount() const override { return int(grid.size()); }
    int SelectedRow() const override { return selectedRow; }
    // A row out of range throws std::out_of_range from at() rather than answering empty.
    QString GridRowName(int row) const override { return grid.at(std::size_t(row)).first; }
    QString GridRowValue(int row) const override { return grid.at(std::size_t(row)).second; }
    void SetGridRowValue(int row, const QString& value) override { grid.at(std::size_t(row)).second = value; }
    void ShowEditor(int row, const QString& text) override
    {
        editorShown = true;
        editorRow = row;
        editorText = text;
    }
    // editorRow and editorText keep their last values after hiding, so a test can still read what
    // was shown.
    void HideEditor() override { editorShown = false; }
    bool EditorVisible() const override { return editorShown; }
    QString EditorText() const override { return editorText; }
    void SetMenuEntryVisible(FormatMenuEntry entry, bool visible) override { menu[entry] = visible; }
    bool MenuEntryVisible(FormatMenuEntry entry) const override
    {
        auto it = menu.find(entry);
        // An entry never set counts as visible.
        return it == menu.end() || it->second;
    }
    void PopupMenu() override { ++popups; }
};
