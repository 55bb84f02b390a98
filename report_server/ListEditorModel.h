#pragma once
// The state and rules of the list editor ("用户字典") over one list file: the lines,
// the selected line, the edit box text and which buttons are enabled. The Qt face
// (CListEditorDlg) only mirrors it. UI thread only. A file that could not be read
// (other than missing) is never saved over; a failed save is returned, not hidden.

#include "platform/core/Status.h"
#include "report_server/ListFile.h"

#include <filesystem>
#include <string>
#include <vector>

class ListEditorModel {
public:
    explicit ListEditorModel(std::filesystem::path path);

    // Loads the file; a missing file is an empty list (saving creates it).
    platform::Status Load();

    const std::filesystem::path& Path() const { return m_path; }
    const std::vector<std::string>& Lines() const { return m_content.lines; }
    int Selected() const { return m_content.selected; }
    const std::string& EditText() const { return m_edit; }
    bool AddEnabled() const { return !m_edit.empty(); }
    bool DeleteEnabled() const { return m_content.selected >= 0; }

    void SetEditText(std::string text) { m_edit = std::move(text); }
    void Select(int index);  // -1 or out of range: no selection
    // Appends the edit text as the last line and selects it; empties the edit.
    // Nothing when the edit is empty. Duplicates are allowed.
    void Add();
    // Deletes the selected line and selects the one now at its place, else the one
    // before it. Nothing without a selection.
    void Delete();
    // Ending with OK: writes the list to its file.
    platform::Status Save() const;

private:
    std::filesystem::path m_path;
    ListFileContent m_content;
    std::string m_edit;
    bool m_unreadable = false;
    platform::Status m_loadStatus;
};
