#pragma once
// A report document for tests: logs every call.

#include "workstation/controls/IReportFormatControl.h"
#include "workstation/testing/CallLog.h"

class RecordingReportFormatControl : public IReportFormatControl, public CallLog {
public:
    bool OpenFormat(const QString& path) override { Add("OpenFormat", path); return true; }
    bool SaveFormat(const QString& path) override { Add("SaveFormat", path); return true; }
    void NewFormat() override { Add("NewFormat"); }
    void UpdateVariables() override { Add("UpdateVariables"); }
    void Redraw(std::int32_t flags) override { Add("Redraw", flags); }
    std::int32_t GetCurrentObject() override { Add("GetCurrentObject"); return 0; }
    std::int32_t GetObjectKind(std::int32_t id) override { Add("GetObjectKind", id); return 0; }
    void SetEditMode(std::int32_t what, std::int32_t mode) override { Add("SetEditMode", what, mode); }
    void SetVariable(const QString& name, const QString& value) override { Add("SetVariable", name, value); }
    void ListFormats(const QString& folder) override { Add("ListFormats", folder); }
    void ListParts(const QString& folder) override { Add("ListParts", folder); }
    void PrintReport(std::int32_t flags) override { Add("PrintReport", flags); }
    void StudyChanged() override { Add("StudyChanged"); }
};
