#pragma once
// The state and rules of the dictionary editor ("字典编辑器") over the phrases of
// one key in `dict_index`: the list, the phrase edit, the selected line and which
// of "添加" and "删除" is enabled. The Qt face (CDictEditorDlg) only mirrors it.
// UI thread only. A phrase is refused only when the list holds the same text
// (letters compared without case) or GBK cannot hold it; phrases are at most 200
// characters. Database
// failures change neither list nor table and are kept in LastProblem().

#include "report_server/database/ReportRecordSets.h"

#include <string>
#include <vector>

class DictEditorModel {
public:
    DictEditorModel(CDictRecord& dictionary, std::string key);

    // Fills the list with the key's phrases; false when there is no key (the
    // editor closes at once).
    bool Open();

    const std::string& Key() const { return m_key; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    int Selected() const { return m_selected; }
    const std::string& EditText() const { return m_edit; }
    bool AddEnabled() const { return m_addEnabled; }
    bool DeleteEnabled() const { return m_deleteEnabled; }
    const std::string& LastProblem() const { return m_problem; }

    // The phrase edit changed (cut to 200 characters).
    void SetEditText(std::string text);
    // -1 or a line out of range: no selection.
    void Select(int line);
    // Stores the edit's phrase under the key, appends and selects it, empties the edit.
    void Add();
    // Deletes one stored row of the selected phrase and its line.
    void Delete();

private:
    void Recompute();

    CDictRecord& m_dictionary;
    std::string m_key;
    std::vector<std::string> m_lines;
    int m_selected = -1;
    std::string m_edit;
    bool m_addEnabled = false;
    bool m_deleteEnabled = false;
    std::string m_problem;
};
