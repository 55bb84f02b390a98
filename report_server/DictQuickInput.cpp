/*
 * Helpers that count and cut UTF-8 text by characters, the key scan that lists a key's phrases,
 * and the quick-input state of one window. FieldFocused sets the target and key and calls Fill,
 * which reloads the lines through LoadDictPhrases. BeginEdit empties the list while the editor is
 * open, and EndEdit refills it afterwards, so the two are called as a pair.
 */
#include "report_server/DictQuickInput.h"

#include "platform/core/Log.h"

using platform::Status;

namespace {

bool IsContinuation(unsigned char c)
{
    // Bytes of the form 10xxxxxx continue a character and every other byte starts one, so counting
    // the bytes that are not continuations counts characters.
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string CutToCharacters(std::string_view utf8, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(utf8[i])))
            continue;
        // Cutting "aé" to 1 character: 'a' makes the count 1, the lead byte of é finds chars == 1
        // and returns "a", so é is never split.
        if (chars == maxChars)
            return std::string(utf8.substr(0, i));
        ++chars;
    }
    return std::string(utf8);
}

std::size_t CountCharacters(std::string_view utf8)
{
    std::size_t chars = 0;
    for (char c : utf8)
        chars += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return chars;
}

std::vector<std::string> LoadDictPhrases(CDictRecord& dictionary, const std::string& key, Status* status)
{
    std::vector<std::string> phrases;
    Status result;
    // A closed set or an empty key is not a failure: the status stays OK and the list is empty.
    if (!dictionary.IsOpen() || key.empty()) {
        if (status)
            *status = result;
        return phrases;
    }
    if (dictionary.GetCurrentIndex() != "key_index")
        result = dictionary.SetCurrentIndex("key_index");
    if (result)
        result = dictionary.Seek("=", {key});
    if (result && !dictionary.NoMatch()) {
        // The loop stops at the first row with another key, at the end, or at a failed move; rows
        // read before a failure stay in the result.
        while (result && !dictionary.IsEOF() && dictionary.m_key_index == key) {
            phrases.push_back(dictionary.m_key_text);
            result = dictionary.MoveNext();
        }
    }
    if (!result)
        LOG_ERROR("dictionary key \"" << key << "\": " << result.text());
    if (status)
        *status = result;
    return phrases;
}

DictQuickInput::DictQuickInput(CDictRecord& dictionary, KeyOf keyOf)
    : m_dictionary(dictionary), m_keyOf(std::move(keyOf))
{
}

void DictQuickInput::FieldFocused(int field, bool active)
{
    // The target and key are reset before the active check, so an inactive focus leaves no target
    // while m_lines keeps the earlier lines.
    m_target = 0;
    m_key.clear();
    if (!active) {
        m_addEnabled = false;
        return;
    }
    m_target = field;
    m_key = CutToCharacters(m_keyOf(field), kDictKeyChars);
    m_addEnabled = false;
    m_lines.clear();
    // A field without a key leaves "添加" disabled and the list empty.
    if (!m_key.empty()) {
        m_addEnabled = true;
        Fill();
    }
}

void DictQuickInput::Fill()
{
    Status status;
    m_lines = LoadDictPhrases(m_dictionary, m_key, &status);
    m_problem = status ? std::string() : status.text();
}

std::optional<DictQuickInput::Choice> DictQuickInput::Choose(int line) const
{
    // Target 0 means no field takes phrases, so nothing is chosen.
    if (m_target == 0 || line < 0 || line >= static_cast<int>(m_lines.size()))
        return std::nullopt;
    return Choice{m_target, m_lines[static_cast<std::size_t>(line)]};
}

std::string DictQuickInput::BeginEdit()
{
    m_lines.clear();
    return m_key;
}

void DictQuickInput::EndEdit()
{
    // Without a key, EndEdit does nothing and the list stays as BeginEdit left it, empty.
    if (m_key.empty())
        return;
    m_addEnabled = true;
    Fill();
}
