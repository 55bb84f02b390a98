/*
 * Stands in for the capture control in tests. Each override appends its name and arguments to the
 * inherited CallLog and does nothing more, and each bool method answers true, so a test checks
 * only which calls arrived, in what order and with what arguments.
 */
#pragma once
// A capture control for tests: logs every call.

#include "workstation/controls/ICaptureControl.h"
#include "workstation/testing/CallLog.h"

class RecordingCaptureControl : public ICaptureControl, public CallLog {
public:
    void SetCurrentPath(const QString& path) override { Add("SetCurrentPath", path); }
    void SetImagePath(const QString& path) override { Add("SetImagePath", path); }
    // The command is logged as a number before the text, so a call with 5 and "x" reads
    // "PassCommand(5,x)".
    bool PassCommand(std::int32_t command, const QString& text) override { Add("PassCommand", command, text); return true; }
    bool CreateTools(const QString& device, std::int32_t totle) override { Add("CreateTools", device, totle); return true; }
    bool ChangeMode(std::int32_t flags) override { Add("ChangeMode", flags); return true; }
    bool Clear() override { Add("Clear"); return true; }
    bool CloseTools() override { Add("CloseTools"); return true; }
};
