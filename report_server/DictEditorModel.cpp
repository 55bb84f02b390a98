/*
 * Keeps the dictionary editor's list, edit text and selection in step with the `dict_index` rows
 * of one key. Open loads the rows through LoadDictPhrases. Every change of edit or selection runs
 * Recompute, which sets both enabled flags from the current state. Add and Delete write the record
 * set first and change m_lines only when that write succeeded, so the list does not show a row the
 * table lacks; a failure is logged and kept in m_problem.
 */
#include "report_server/DictEditorModel.h"

#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"
#include "report_server/DictQuickInput.h"

#include <algorithm>

using platform::Status;

namespace {

// Equal when only the case of ASCII letters differs (the phrases' other
// characters have no case).
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first because std::equal with three iterators reads as many bytes of b as
    // a holds; only A to Z are folded, so the bytes of multi-byte characters must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// The key is cut to kDictKeyChars (40) characters before Open or any write uses it.
DictEditorModel::DictEditorModel(CDictRecord& dictionary, std::string key)
    : m_dictionary(dictionary), m_key(CutToCharacters(key, kDictKeyChars))
{
}

bool DictEditorModel::Open()
{
    if (m_key.empty())
        return false;
    Status status;
    m_lines = LoadDictPhrases(m_dictionary, m_key, &status);
    // A load that fails part way still keeps the phrases read before the failure, and its text
    // stays for LastProblem().
    m_problem = status ? std::string() : status.text();
    m_selected = -1;
    Recompute();
    return true;
}

void DictEditorModel::SetEditText(std::string text)
{
    m_edit = CutToCharacters(text, kDictPhraseChars);
    Recompute();
}

void DictEditorModel::Select(int line)
{
    // With three lines, Select(3) or Select(-5) both give -1 and disable "删除".
    m_selected = line >= 0 && line < static_cast<int>(m_lines.size()) ? line : -1;
    Recompute();
}

void DictEditorModel::Recompute()
{
    // A phrase goes to the workstations in GBK: one that GBK cannot hold is not added.
    m_addEnabled = !m_edit.empty() && platform::Utf8ToGbk(m_edit).has_value() && std::none_of(m_lines.begin(), m_lines.end(), [this](const std::string& line) {
        // A phrase that differs from a listed one only in ASCII case, such as "ct" when "CT" is
        // listed, also disables "添加".
        return SameIgnoringCase(line, m_edit);
    });
    m_deleteEnabled = m_selected >= 0;
}

void DictEditorModel::Add()
{
    if (m_addEnabled && m_dictionary.IsOpen()) {
        Status status = m_dictionary.AddNew();
        if (status) {
            // The fields are set between AddNew and Update; when Update fails, CancelUpdate drops
            // the pending row so the set does not stay in add mode.
            m_dictionary.m_key_index = m_key;
            m_dictionary.m_key_text = m_edit;
            status = m_dictionary.Update();
            if (!status)
                m_dictionary.CancelUpdate();
        }
        if (status) {
            m_lines.push_back(m_edit);
            m_selected = static_cast<int>(m_lines.size()) - 1;
            m_problem.clear();
        } else {
            m_problem = status.text();
            LOG_ERROR("dictionary add under \"" << m_key << "\": " << m_problem);
        }
    }
    // The edit is emptied in every case, also when adding was disabled or the write failed.
    m_edit.clear();
    Recompute();
}

void DictEditorModel::Delete()
{
    if (m_selected < 0)
        return;
    const std::string text = m_lines[static_cast<std::size_t>(m_selected)];
    if (!text.empty() && m_dictionary.IsOpen()) {
        Status status;
        // The scan is the same as in LoadDictPhrases, seek "=" on key_index, then forward while
        // the key matches; only the first row whose text is byte-for-byte equal is deleted,
        // without case folding.
        if (m_dictionary.GetCurrentIndex() != "key_index")
            status = m_dictionary.SetCurrentIndex("key_index");
        if (status)
            status = m_dictionary.Seek("=", {m_key});
        if (status && !m_dictionary.NoMatch()) {
            while (status && !m_dictionary.IsEOF() && m_dictionary.m_key_index == m_key) {
                if (m_dictionary.m_key_text == text) {
                    status = m_dictionary.Delete();
                    break;
                }
                status = m_dictionary.MoveNext();
            }
        }
        if (!status) {
            m_problem = status.text();
            LOG_ERROR("dictionary delete under \"" << m_key << "\": " << m_problem);
        } else {
            // Gone from the table (also when another window removed it first).
            m_lines.erase(m_lines.begin() + m_selected);
            m_problem.clear();
        }
    }
    // The selection is cleared in every case, also after a failure.
    m_selected = -1;
    Recompute();
}
