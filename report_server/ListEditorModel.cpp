/*
 * Holds one list file's content in memory between Load and Save; every edit touches only m_content
 * and m_edit. Load records whether a file that exists could not be read, and Save refuses in that
 * case so the file is not replaced by an empty list.
 */
#include "report_server/ListEditorModel.h"

using platform::Status;

ListEditorModel::ListEditorModel(std::filesystem::path path) : m_path(std::move(path)) {}

Status ListEditorModel::Load()
{
    m_unreadable = false;
    m_content = ListFileContent{};
    // A missing file gives OK and an empty list without reading, and m_unreadable stays false, so
    // Save will create the file.
    if (MissingListFile(m_path))
        return Status::Ok();
    m_loadStatus = LoadListFile(m_path, m_content);
    if (!m_loadStatus) {
        m_unreadable = true;
        m_content = ListFileContent{};
    }
    return m_loadStatus;
}

void ListEditorModel::Select(int index)
{
    m_content.selected =
        index >= 0 && index < static_cast<int>(m_content.lines.size()) ? index : -1;
}

void ListEditorModel::Add()
{
    if (m_edit.empty())
        return;
    m_content.lines.push_back(m_edit);
    m_content.selected = static_cast<int>(m_content.lines.size()) - 1;
    m_edit.clear();
}

void ListEditorModel::Delete()
{
    int i = m_content.selected;
    if (i < 0 || i >= static_cast<int>(m_content.lines.size()))
        return;
    m_content.lines.erase(m_content.lines.begin() + i);
    // With lines a, b, c and c selected, deleting leaves a, b with b (index 1) selected; deleting
    // the only line leaves -1.
    if (i >= static_cast<int>(m_content.lines.size()))
        i = static_cast<int>(m_content.lines.size()) - 1;
    m_content.selected = i;
}

Status ListEditorModel::Save() const
{
    if (m_unreadable)
        return m_loadStatus.WithContext("not saved, the file could not be read");
    return SaveListFile(m_path, m_content);
}
