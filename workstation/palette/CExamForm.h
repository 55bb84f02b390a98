#pragma once
// The exam sheet frmExam ("检查记录单") on screen: the frames "检查信息" (Text1(0-3))
// and "序列信息" (Combo1, "新序列", Option1, Text1(4)), the input-method options
// Option2 and the three buttons. A thin face over ExamSheetLogic, which it owns:
// key presses in the fields go through the logic's key rules, locked fields are
// read-only, chosen words land at the caret. Closes when it loses activation.
// UI thread only.

#include "workstation/palette/ExamSheetLogic.h"

#include <QtWidgets/QWidget>

#include <array>

class QComboBox;
class QPushButton;
class QRadioButton;

class CExamForm : public QWidget {
    Q_OBJECT
public:
    CExamForm(WorkstationState& state, IExamCapture& capture, IExamHost& host, IExamInputMethod& input,
              std::filesystem::path programFolder, QWidget* owner);
    ~CExamForm() override;

    ExamSheetLogic& Logic() { return m_logic; }
    void LoadAndShow();
    void SetCloseOnDeactivate(bool on) { m_closeOnDeactivate = on; }
    QWidget* Field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }
    QString FieldText(int index) const;
    QComboBox* SeriesList() const { return m_series; }
    QRadioButton* Compression(int index) const { return m_compression[static_cast<std::size_t>(index)]; }
    QRadioButton* Method(int index) const { return m_methods[static_cast<std::size_t>(index)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void Unload();
    int FieldIndex(QObject* watched) const;

    ExamSheetLogic m_logic;
    std::array<QWidget*, ExamSheetLogic::kFields> m_fields{};
    std::array<std::int64_t, ExamSheetLogic::kFields> m_handles{};
    QComboBox* m_series = nullptr;
    std::array<QRadioButton*, 3> m_compression{};
    std::array<QRadioButton*, 3> m_methods{};
    bool m_loaded = false;
    bool m_refreshing = false;
    bool m_closeOnDeactivate = true;
};
