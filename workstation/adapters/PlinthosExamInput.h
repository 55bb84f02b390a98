#pragma once
// The input method Plinthos behind the exam sheet's IExamInputMethod: calls go to
// the real control, its events (WordChosen, InputDone) to the sheet shown, inside
// the key press that raised them. Owns nothing; the control outlives the adapter.
// UI thread only.

#include "workstation/palette/IExamCapture.h"

#include "platform/automation/EventSource.h"

class IPlinthosCtrl;
class ExamSheetLogic;

class PlinthosExamInput : public IExamInputMethod {
public:
    explicit PlinthosExamInput(IPlinthosCtrl& control);
    ~PlinthosExamInput() override;
    PlinthosExamInput(const PlinthosExamInput&) = delete;
    PlinthosExamInput& operator=(const PlinthosExamInput&) = delete;

    // The sheet the words go to (null: none).
    void SetSheet(ExamSheetLogic* sheet) { m_sheet = sheet; }

    bool LoadDictionary(const QString& title, const QString& words, const QString& associations) override;
    // A handle the text box was registered under; one outside the control's I4 range is refused.
    bool AttachWindow(std::int64_t handle) override;
    bool HandleKey(std::int32_t key) override;
    void Detach() override;

private:
    IPlinthosCtrl& m_control;
    ExamSheetLogic* m_sheet = nullptr;
    platform::SinkCookie m_cookie = 0;
};
