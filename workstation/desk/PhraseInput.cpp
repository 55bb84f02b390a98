/*
 * Drives the Plinthos1 input method from the desk's text boxes: the chosen method index lives in
 * the workstation state, where 0 means none. Focus gained loads the method's dictionaries and
 * attaches the control to the box's window; focus lost detaches it. Keys go to the control while a
 * method is on, and each box remembers whether its last key was taken. Chosen words go into the
 * section text when the write side shows page 1, else into the value editor.
 */
#include "workstation/desk/PhraseInput.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/desk/ReportDesk.h"

#include "platform/paths/ProgramFolder.h"

namespace {

// Dictionary files sit in the "input" folder under the program's data folder.
QString InputFile(const char* name)
{
    return QString::fromStdString((platform::DataFolder() / "input" / name).string());
}

}  // namespace

PhraseInput::PhraseInput(WorkstationState& state, ReportDesk& desk, IPhraseBoxes& boxes, IPhraseInput* control)
    : m_state(state), m_desk(desk), m_boxes(boxes), m_control(control)
{
}

bool PhraseInput::SectionPageShown() const { return m_desk.Pages().Of(RecordPages::Side::Write).page == 1; }

void PhraseInput::OptionClicked(std::int32_t index)
{
    m_state.InputMethodIndex = index;
    if (index == 0) {
        // Turning the method off clears both boxes' key locks.
        m_locked = {false, false};
        return;
    }
    const int page = m_desk.Pages().Of(RecordPages::Side::Write).page;
    // Page 1 of the write side is the section text; page 2 opens the value editor on the selected
    // item.
    if (page == 1)
        m_boxes.Focus(PhraseBox::Section);
    else if (page == 2)
        m_desk.EditorClicked(m_desk.Pages().SelectItem);
}

void PhraseInput::FocusGained(PhraseBox box)
{
    const std::int32_t method = m_state.InputMethodIndex;
    // Only methods 1 and 2 have dictionaries to load; other values leave the control as it is.
    if ((method != 1 && method != 2) || !m_control)
        return;
    m_control->LoadDictionary(QStringLiteral("拼音"), InputFile(method == 1 ? "py.dat" : "wb98.dat"),
                              InputFile("lx.dat"));
    m_control->AttachWindow(m_boxes.WindowHandle(box));
}

void PhraseInput::FocusLost(PhraseBox)
{
    // Any method other than 0 detaches the control when a box loses focus.
    if (m_state.InputMethodIndex != 0 && m_control)
        m_control->Detach();
}

void PhraseInput::SectionChanged()
{
    if (m_state.InputMethodIndex != 0 && m_control)
        m_control->AttachWindow(m_boxes.WindowHandle(PhraseBox::Section));
}

bool PhraseInput::KeyPressed(PhraseBox box, std::int32_t windowsKey)
{
    if (m_state.InputMethodIndex == 0 || !m_control)
        return false;
    bool& locked = m_locked[Slot(box)];
    // Delete always goes on to the box and releases that box's lock.
    if (windowsKey == kDeleteKey) {
        locked = false;
        return false;
    }
    // True tells the caller the control took the key, so the box must not handle it.
    locked = m_control->HandleKey(windowsKey);
    return locked;
}

void PhraseInput::WordChosen(const QString& word)
{
    if (m_state.InputMethodIndex == 0)
        return;
    // The word replaces the selection of whichever box the shown page offers.
    m_boxes.ReplaceSelection(SectionPageShown() ? PhraseBox::Section : PhraseBox::Editor, word);
}

void PhraseInput::InputDone()
{
    if (SectionPageShown())
        m_boxes.Focus(PhraseBox::Section);
    else if (m_boxes.Visible(PhraseBox::Editor))
        m_boxes.Focus(PhraseBox::Editor);
}
