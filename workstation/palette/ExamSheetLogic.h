#pragma once
// The exam sheet frmExam ("检查记录单") without its window: the four examination
// fields and the series description Text1(0-4), the series list Combo1, the
// compression options Option1 (0 "不压缩", 1 "无损压缩" never choosable, 2
// "有损压缩"), the input-method options Option2 shared through InputMethodIndex,
// the key rules with an input method on, and the three closing buttons. Typing
// goes to the capture control at once (PassCommand 900-903, SaveSeries); what the
// main window fills in from the control's events saves nothing, so a series never
// takes the compression of the series shown before it. UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

struct WorkstationState;
class IExamCapture;
class IExamHost;
class IExamInputMethod;

class ExamSheetLogic {
public:
    static inline const QString kUncompressed = QStringLiteral("1.2.840.10008.1.2");
    static inline const QString kLossyJpeg = QStringLiteral("1.2.840.10008.1.2.4.50");
    static constexpr int kFields = 5;
    static constexpr std::int32_t kKeyDelete = 46;
    static constexpr std::int32_t kKeyEnter = 13;

    ExamSheetLogic(WorkstationState& state, IExamCapture& capture, IExamHost& host, IExamInputMethod& input,
                   std::filesystem::path programFolder);

    void Load();
    void Unload();

    // Filled by the main window from the capture control's events (no saves).
    void FillText(int index, const QString& text);
    void FillSeries(const QString& uid);
    void FillCompression(int option);

    // The user's work.
    void TextChanged(int index, const QString& text);
    void SeriesChosen(int index);
    void Command1_Click();  // "新序列"
    void Option1_Click(int option);
    void Option2_Click(int method);
    // Key down in Text1(index); true when the key must not reach the text.
    bool KeyDown(int index, std::int32_t key);
    void FocusIn(int index, std::int64_t windowHandle);
    void FocusOut();
    void TextWindowChanged(std::int64_t windowHandle);
    void WordChosen(const QString& word);
    void InputDone();
    void Command6_Click();  // "保存本次检查结果"
    void Command5_Click();  // "继续采集图象"
    void Command4_Click();  // "放弃保存本次检查结果"

    QString Text(int index) const { return m_texts[static_cast<std::size_t>(index)]; }
    bool Locked(int index) const { return m_locked[static_cast<std::size_t>(index)]; }
    bool DescriptionEnabled() const { return m_descriptionEnabled; }
    const QStringList& Series() const { return m_series; }
    int SelectedSeries() const { return m_selected; }
    int Compression() const { return m_compression; }
    int CurrentField() const { return m_currentField; }
    int InputMethod() const;

    // The face: redraw; give a field the focus; put a word at a field's caret
    // (its change comes back as TextChanged); close the sheet; whether it is shown.
    std::function<void()> changed;
    std::function<void(int field)> focusField;
    std::function<void(int field, const QString& word)> insertAtCaret;
    std::function<void()> close;
    std::function<bool()> visible;

private:
    void SaveSeries();
    void Close();
    void Changed();

    WorkstationState& m_state;
    IExamCapture& m_capture;
    IExamHost& m_host;
    IExamInputMethod& m_input;
    std::filesystem::path m_programFolder;
    std::array<QString, kFields> m_texts;
    std::array<bool, kFields> m_locked{};
    bool m_descriptionEnabled = false;
    QStringList m_series;
    int m_selected = -1;
    int m_compression = 0;
    int m_currentField = 0;
};
