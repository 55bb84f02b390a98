/*
 * Keeps the composition state and turns each Windows key code into an Outcome. That state is the
 * typed code, its candidates, the current page and whether association is open. Letters grow the
 * code and rerun Lookup; digits, Space, paging and editing keys act on it. Choose returns a word
 * and, when the association dictionary has followers for it, keeps the composer open with those
 * followers as candidates. Without a code dictionary every lookup is empty.
 */
#include "outside/report_controls/plinthos/InputComposer.h"

#include "common/report_controls/WindowsKeys.h"

namespace plinthos {

void InputComposer::SetDictionaries(const CodeDictionary* codes, const AssociationDictionary* association)
{
    m_codes = codes;
    m_association = association;
    // New dictionaries drop the open composition, so no candidates from the old ones survive.
    Clear();
}

void InputComposer::Clear()
{
    m_code.clear();
    m_candidates.clear();
    m_page = 0;
    m_associating = false;
}

void InputComposer::Lookup()
{
    m_candidates = m_codes ? m_codes->Candidates(m_code) : QStringList();
    // A new candidate list always starts on its first page.
    m_page = 0;
}

QStringList InputComposer::PageCandidates() const
{
    return m_candidates.mid(m_page * kPageSize, kPageSize);
}

int InputComposer::PageCount() const
{
    // Ceiling division: 12 candidates give (12 + 8) / 9 = 2 pages, and none give 0.
    return static_cast<int>((m_candidates.size() + kPageSize - 1) / kPageSize);
}

InputComposer::Outcome InputComposer::Choose(int indexOnPage)
{
    const QStringList page = PageCandidates();
    if (indexOnPage < 0 || indexOnPage >= page.size())
        return {true, std::nullopt, false};
    Outcome outcome{true, page[indexOnPage], false};
    // The word is copied before Clear, because Clear empties the candidates it came from.
    Clear();
    const QStringList next = m_association ? m_association->Followers(*outcome.word) : QStringList();
    if (next.isEmpty()) {
        outcome.done = true;
    } else {
        // The code is now empty, so Active stays true only through m_associating.
        m_associating = true;
        m_candidates = next;
    }
    return outcome;
}

InputComposer::Outcome InputComposer::HandleKey(int key)
{
    const bool letter = key >= vk::LetterA && key <= vk::LetterA + 25;
    int digit = -1;
    // Only keys 1 to 9 pick, as indexes 0 to 8; the 0 key is no digit here.
    if (key >= vk::Digit0 + 1 && key <= vk::Digit0 + 9)
        digit = key - vk::Digit0 - 1;
    else if (key >= vk::Numpad0 + 1 && key <= vk::Numpad0 + 9)
        digit = key - vk::Numpad0 - 1;

    if (m_associating) {
        if (digit >= 0)
            return Choose(digit);
        if (key == vk::Space)
            return Choose(0);
        // Anything else ends the association; letters then start a new code.
        Clear();
        if (!letter)
            return {key == vk::Escape, std::nullopt, true};
        // After Clear the letter starts a fresh code, and the input is not done.
        Outcome outcome = HandleKey(key);
        outcome.done = false;
        return outcome;
    }

    if (letter) {
        // Letters past 16 are swallowed without changing the code.
        if (m_code.size() < kMaxCodeLength) {
            m_code.append(QChar('a' + (key - vk::LetterA)));
            Lookup();
        }
        return {true, std::nullopt, false};
    }
    if (m_code.isEmpty())
        return {};  // not composing: the box takes the key

    if (digit >= 0)
        return Choose(digit);
    switch (key) {
    case vk::Space:
        if (m_candidates.isEmpty())
            return {true, std::nullopt, false};
        return Choose(0);
    case vk::Back:
        m_code.chop(1);
        if (m_code.isEmpty())
            Clear();
        else
            Lookup();
        // Backspacing the last letter away ends the input.
        return {true, std::nullopt, m_code.isEmpty()};
    case vk::Escape:
        Clear();
        return {true, std::nullopt, true};
    case vk::Return: {
        // Enter gives the typed letters themselves as the word.
        Outcome outcome{true, m_code, true};
        Clear();
        return outcome;
    }
    case vk::Next:
    case vk::OemPlus:
    case vk::OemPeriod:
        if (m_page + 1 < PageCount())
            ++m_page;
        return {true, std::nullopt, false};
    case vk::Prior:
    case vk::OemMinus:
    case vk::OemComma:
        if (m_page > 0)
            --m_page;
        return {true, std::nullopt, false};
    default:
        // While a code is open every other key belongs to it (no stray caret moves).
        return {true, std::nullopt, false};
    }
}

}  // namespace plinthos
