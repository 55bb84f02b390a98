#pragma once
// An input method for tests: logs every call and keeps the chosen method.

#include "workstation/controls/IInputMethodControl.h"
#include "workstation/testing/CallLog.h"

class RecordingInputMethodControl : public IInputMethodControl, public CallLog {
public:
    void SetMethod(std::int32_t index) override { Add("SetMethod", index); m_method = index; }
    std::int32_t Method() const override { return m_method; }
    bool LoadDictionaries(const QString& folder) override { Add("LoadDictionaries", folder); return true; }

    std::int32_t m_method = 0;
};
