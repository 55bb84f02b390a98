#pragma once
// The exam sheet's capture control, host and input method for tests: each logs
// its calls into one shared CallLog; the capture control's EvenParam, GetSeries
// and AddSeries run `onEvenParam`, `onGetSeries`, `onAddSeries` (the events the
// main window routes back into the sheet); SaveStudy answers `saveOk`.

#include "workstation/palette/IExamCapture.h"
#include "workstation/testing/CallLog.h"

#include <functional>

class RecordingExamCapture : public IExamCapture, public IExamHost, public IExamInputMethod, public CallLog {
public:
    bool EvenParam() override { Add("EvenParam"); if (onEvenParam) onEvenParam(); return true; }
    bool GetSeries(std::int32_t index) override { Add("GetSeries", index); if (onGetSeries) onGetSeries(index); return true; }
    bool AddSeries() override { Add("AddSeries"); if (onAddSeries) onAddSeries(); return true; }
    bool PassCommand(std::int32_t command, const QString& text) override { Add("PassCommand", command, text); return true; }
    bool SaveSeries(const QString& ts, const QString& description) override { Add("SaveSeries", ts, description); return true; }
    bool SaveStudy() override { Add("SaveStudy"); return saveOk; }

    void SetTabStripEnabled(bool enabled) override { Add("SetTabStripEnabled", enabled ? 1 : 0); }
    void AbandonCapture() override { Add("AbandonCapture"); }

    bool LoadDictionary(const QString& title, const QString& words, const QString& associations) override
    {
        Add("LoadDictionary", title, words, associations);
        return true;
    }
    bool AttachWindow(std::int64_t handle) override { Add("AttachWindow", static_cast<long>(handle)); return true; }
    bool HandleKey(std::int32_t key) override { Add("HandleKey", key); return key >= 'A' && key <= 'Z'; }
    void Detach() override { Add("Detach"); }

    std::function<void()> onEvenParam;
    std::function<void(int)> onGetSeries;
    std::function<void()> onAddSeries;
    bool saveOk = true;
};
