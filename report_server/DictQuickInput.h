#pragma once
// Dictionary quick input of one window: the field that receives a chosen phrase
// (the target, 0 for none), its key, and the phrases stored under that key in
// `dict_index`, listed in index order. Shared by the registration desk and the
// execution dialog, each with its own key table. UI thread only; a database
// failure while listing ends the list early and is kept in LastProblem().

#include "platform/core/Status.h"
#include "report_server/database/ReportRecordSets.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Longest key and phrase a dictionary row holds, in characters.
inline constexpr std::size_t kDictKeyChars = 40;
inline constexpr std::size_t kDictPhraseChars = 200;

// The first `maxChars` characters of UTF-8 text (never cut inside a character).
std::string CutToCharacters(std::string_view utf8, std::size_t maxChars);
// Characters (code points) of UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

// The phrases of key in index order (key scan on "key_index": seek "=", then
// forward while the key is byte-for-byte the same). A closed set lists nothing.
std::vector<std::string> LoadDictPhrases(CDictRecord& dictionary, const std::string& key,
                                         platform::Status* status = nullptr);

class DictQuickInput {
public:
    // The key of a field, "" for a field without one. Keys are cut to kDictKeyChars.
    using KeyOf = std::function<std::string(int field)>;

    DictQuickInput(CDictRecord& dictionary, KeyOf keyOf);

    // A field received the focus. When active (the window takes phrases now) it
    // becomes the target and the list shows its key's phrases; otherwise nothing
    // is targeted, "添加" is disabled and the list keeps its lines.
    void FieldFocused(int field, bool active);

    struct Choice {
        int target = 0;
        std::string text;
    };
    // Line `line` was chosen: the text and the field it goes into, or nothing
    // when there is no target or no such line.
    std::optional<Choice> Choose(int line) const;

    // "添加": empties the list and gives the key the editor is to work on ("" when
    // there is none: no editor). EndEdit refills the list once the editor closed.
    std::string BeginEdit();
    void EndEdit();

    int Target() const { return m_target; }
    const std::string& Key() const { return m_key; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool AddEnabled() const { return m_addEnabled; }
    const std::string& LastProblem() const { return m_problem; }

private:
    void Fill();

    CDictRecord& m_dictionary;
    KeyOf m_keyOf;
    int m_target = 0;
    std::string m_key;
    std::vector<std::string> m_lines;
    bool m_addEnabled = false;
    std::string m_problem;
};
