#pragma once
// A wait control for tests: logs StartWait and StopWait.

#include "workstation/controls/IWaitControl.h"
#include "workstation/testing/CallLog.h"

class RecordingWaitControl : public IWaitControl, public CallLog {
public:
    void StartWait() override { Add("StartWait"); }
    void StopWait() override { Add("StopWait"); }
};
