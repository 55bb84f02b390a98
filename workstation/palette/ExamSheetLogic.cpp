/*
 * ExamSheetLogic holds the exam sheet's fields, series list, compression and input-method state.
 * It sends user edits straight to the capture control. The Fill methods only store values and
 * redraw, so filling never triggers a save. Load resets the sheet and asks the capture control for
 * its parameters. Unload detaches the input method and clears ExamSheetOpen. Key handling locks
 * and unlocks fields and moves focus through the focusField callback.
 */
#include "workstation/palette/ExamSheetLogic.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/palette/IExamCapture.h"

#include "platform/loop/IMessageBox.h"

ExamSheetLogic::ExamSheetLogic(WorkstationState& state, IExamCapture& capture, IExamHost& host,
                               IExamInputMethod& input, std::filesystem::path programFolder)
    : m_state(state), m_capture(capture), m_host(host), m_input(input), m_programFolder(std::move(programFolder))
{
}

int ExamSheetLogic::InputMethod() const
{
    return m_state.InputMethodIndex;
}

void ExamSheetLogic::Load()
{
    m_currentField = 0;
    // The shared index is folded into 0..2 before use: -1 gives 2 and 4 gives 1.
    Option2_Click(((m_state.InputMethodIndex % 3) + 3) % 3);
    m_state.ExamSheetOpen = 1;
    // The series list is cleared before EvenParam. The first entry is chosen only if the list is
    // non-empty afterwards.
    m_series.clear();
    m_selected = -1;
    m_capture.EvenParam();
    Changed();
    if (!m_series.isEmpty())
        SeriesChosen(0);
}

void ExamSheetLogic::Unload()
{
    if (m_state.InputMethodIndex != 0)
        m_input.Detach();
    m_state.ExamSheetOpen = 0;
}

void ExamSheetLogic::FillText(int index, const QString& text)
{
    if (index < 0 || index >= kFields)
        return;
    m_texts[static_cast<std::size_t>(index)] = text;
    Changed();
}

void ExamSheetLogic::FillSeries(const QString& uid)
{
    m_series << uid;
    Changed();
}

void ExamSheetLogic::FillCompression(int option)
{
    // Any option other than 0 is stored as 2 (lossy).
    m_compression = option == 0 ? 0 : 2;
    Changed();
}

void ExamSheetLogic::TextChanged(int index, const QString& text)
{
    if (index < 0 || index >= kFields)
        return;
    m_texts[static_cast<std::size_t>(index)] = text;
    // Fields 0-3 go to the capture control as commands 900-903, so field 2 sends 902. Field 4 is
    // the series description and is saved only while a valid series is selected.
    if (index < 4)
        m_capture.PassCommand(900 + index, text);
    else if (m_selected >= 0 && m_selected < m_series.size())
        SaveSeries();
    Changed();
}

void ExamSheetLogic::TextWindowChanged(std::int64_t windowHandle)
{
    if (m_state.InputMethodIndex != 0)
        m_input.AttachWindow(windowHandle);
}

void ExamSheetLogic::SeriesChosen(int index)
{
    if (m_series.isEmpty() || index < 0 || index >= m_series.size())
        return;
    m_selected = index;
    m_descriptionEnabled = true;
    Changed();
    m_capture.GetSeries(index);
}

void ExamSheetLogic::Command1_Click()
{
    // The list is cleared before AddSeries, and the last entry is selected if the list was
    // refilled.
    m_series.clear();
    m_selected = -1;
    m_capture.AddSeries();
    Changed();
    if (!m_series.isEmpty())
        SeriesChosen(static_cast<int>(m_series.size()) - 1);
}

void ExamSheetLogic::Option1_Click(int option)
{
    if (option == 1)
        return;  // "无损压缩" has no transfer syntax and cannot be chosen
    m_compression = option == 0 ? 0 : 2;
    SaveSeries();
    Changed();
}

void ExamSheetLogic::SaveSeries()
{
    // Compression 2 saves as lossy JPEG; 0 saves uncompressed.
    m_capture.SaveSeries(m_compression == 2 ? kLossyJpeg : kUncompressed, m_texts[4]);
}

void ExamSheetLogic::Option2_Click(int method)
{
    if (method < 0 || method > 2)
        return;
    m_state.InputMethodIndex = method;
    // Turning the input method off unlocks every field. Turning it on refocuses the current field
    // only while the sheet is shown.
    if (method == 0)
        m_locked.fill(false);
    else if (visible && visible() && focusField)
        focusField(m_currentField);
    Changed();
}

bool ExamSheetLogic::KeyDown(int index, std::int32_t key)
{
    if (index < 0 || index >= kFields)
        return false;
    m_currentField = index;
    if (m_state.InputMethodIndex == 0)
        return false;
    auto& locked = m_locked[static_cast<std::size_t>(index)];
    if (key == kKeyDelete) {
        locked = false;
        Changed();
        return false;
    }
    // Enter locks this field and the next one and moves focus on, wrapping from field 4 to field
    // 0. Returning true keeps the key out of the text.
    if (key == kKeyEnter) {
        locked = true;
        m_currentField = (index + 1) % kFields;
        m_locked[static_cast<std::size_t>(m_currentField)] = true;
        Changed();
        if (focusField)
            focusField(m_currentField);
        return true;
    }
    // For any other key, the input method's result both locks the field and decides whether the
    // key is swallowed.
    locked = m_input.HandleKey(key);
    Changed();
    return locked;
}

void ExamSheetLogic::FocusIn(int index, std::int64_t windowHandle)
{
    if (index >= 0 && index < kFields)
        m_currentField = index;
    const int method = m_state.InputMethodIndex;
    if (method == 0)
        return;
    const std::filesystem::path input = m_programFolder / "data" / "input";
    // Method 1 loads py.dat and method 2 loads wb98.dat, both with lx.dat from data/input.
    m_input.LoadDictionary(QStringLiteral("拼音"),
                           QString::fromStdString((input / (method == 1 ? "py.dat" : "wb98.dat")).string()),
                           QString::fromStdString((input / "lx.dat").string()));
    m_input.AttachWindow(windowHandle);
}

void ExamSheetLogic::FocusOut()
{
    if (m_state.InputMethodIndex != 0)
        m_input.Detach();
}

void ExamSheetLogic::WordChosen(const QString& word)
{
    if (insertAtCaret)
        insertAtCaret(m_currentField, word);
}

void ExamSheetLogic::InputDone()
{
    if (focusField)
        focusField(m_currentField);
}

void ExamSheetLogic::Command6_Click()
{
    // The sheet closes and the tab strip is disabled before the save starts.
    Close();
    m_host.SetTabStripEnabled(false);
    if (!m_capture.SaveStudy()) {
        // The control will not report a save that did not happen: give the tabs back.
        m_host.SetTabStripEnabled(true);
        platform::ShowMessage(QStringLiteral("本次检查结果没有能保存。"), QStringLiteral("Merevane"));
    }
}

void ExamSheetLogic::Command5_Click()
{
    Close();
}

void ExamSheetLogic::Command4_Click()
{
    Close();
    // The sheet closes before the host abandons the capture.
    m_host.AbandonCapture();
}

void ExamSheetLogic::Close()
{
    if (close)
        close();
}

void ExamSheetLogic::Changed()
{
    if (changed)
        changed();
}
