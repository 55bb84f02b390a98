#pragma once
// Phrase input on the write pages: the option buttons Option1 choose the input
// method (0 "不使用", 1 "拼音加联想", 2 "五笔加联想", kept as InputMethodIndex);
// focus, change and keys of Text1 and Text4 drive the input-method control, and
// its chosen words land in the box of the page shown. With method 0 the control
// is never called. A box is locked exactly while the control took its last key
// (the face swallows that key); Delete (46) always unlocks. UI thread only.

#include "workstation/controls/IPhraseInput.h"

#include <array>

class ReportDesk;
struct WorkstationState;

class PhraseInput : public IPhraseEvents {
public:
    static constexpr std::int32_t kDeleteKey = 46;

    PhraseInput(WorkstationState& state, ReportDesk& desk, IPhraseBoxes& boxes, IPhraseInput* control);

    void OptionClicked(std::int32_t index);
    void FocusGained(PhraseBox box);
    void FocusLost(PhraseBox box);
    // Text1 changed.
    void SectionChanged();
    // A key pressed in a box: TRUE when the box ignores it (the control took it).
    bool KeyPressed(PhraseBox box, std::int32_t windowsKey);
    bool Locked(PhraseBox box) const { return m_locked[Slot(box)]; }

    // IPhraseEvents
    void WordChosen(const QString& word) override;
    void InputDone() override;

private:
    static std::size_t Slot(PhraseBox box) { return box == PhraseBox::Section ? 0 : 1; }
    bool SectionPageShown() const;

    WorkstationState& m_state;
    ReportDesk& m_desk;
    IPhraseBoxes& m_boxes;
    IPhraseInput* m_control;
    std::array<bool, 2> m_locked{false, false};
};
