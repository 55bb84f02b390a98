/*
 * Stands in for the report document control in tests. Each call except HasPrintTarget is logged in
 * the inherited CallLog. The answers are fixed, except for three that a test can steer through the
 * public flags: whether there is somewhere to print, whether printing (to a device or to a file)
 * succeeds, and whether InsertImage succeeds. Object queries answer 0, RemoveFont answers false
 * and the other bool methods answer true.
 */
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
    // Always object 0, so a test that needs another current object has to check the log rather
    // than the answer.
    std::int32_t GetCurrentObject() override { Add("GetCurrentObject"); return 0; }
    std::int32_t GetObjectKind(std::int32_t id) override { Add("GetObjectKind", id); return 0; }
    void SetEditMode(std::int32_t what, std::int32_t mode) override { Add("SetEditMode", what, mode); }
    void SetVariable(const QString& name, const QString& value) override { Add("SetVariable", name, value); }
    void ListFormats(const QString& folder) override { Add("ListFormats", folder); }
    void ListParts(const QString& folder) override { Add("ListParts", folder); }
    // Printing and printing to a file share m_printed, so a test cannot make one fail while the
    // other succeeds.
    bool PrintReport(std::int32_t flags) override { Add("PrintReport", flags); return m_printed; }
    // Only this query goes unlogged, so the logic under test can ask it as often as it likes
    // without changing the call list.
    bool HasPrintTarget() override { return m_hasPrintTarget; }
    bool PrintReportToFile(const QString& pdfPath) override
    {
        Add("PrintReportToFile", pdfPath);
        return m_printed;
    }
    void StudyChanged() override { Add("StudyChanged"); }
    void InsertObject(std::int32_t regionId, std::int32_t kind) override { Add("InsertObject", regionId, kind); }
    void DeleteObject() override { Add("DeleteObject"); }
    void ChangeLevel(std::int32_t into) override { Add("ChangeLevel", into); }
    void SplitRegion(std::int32_t count, std::int32_t direction) override { Add("SplitRegion", count, direction); }
    void AddPage() override { Add("AddPage"); }
    void DeletePage(std::int32_t page) override { Add("DeletePage", page); }
    void SetCurrentPage(std::int32_t page) override { Add("SetCurrentPage", page); }
    void ListProperties(std::int32_t id) override { Add("ListProperties", id); }
    void ChooseProperty(const QString& name, const QString& value) override { Add("ChooseProperty", name, value); }
    void SetProperty(std::int32_t id, const QString& name, const QString& value) override
    {
        Add("SetProperty", id, name, value);
    }
    // The image handle, uid and number are logged in that order; the answer comes from m_inserted.
    bool InsertImage(std::int32_t dib, const QString& imageUid, std::int32_t number) override
    {
        Add("InsertImage", dib, imageUid, number);
        return m_inserted;
    }
    void ListFonts() override { Add("ListFonts"); }
    // Removing a font always fails here.
    bool RemoveFont(std::int32_t index) override { Add("RemoveFont", index); return false; }
    void AddFont(const QString& name, std::int32_t size) override { Add("AddFont", name, size); }
    bool SavePart(const QString& path) override { Add("SavePart", path); return true; }
    bool InsertPart(const QString& path) override { Add("InsertPart", path); return true; }
    bool DeletePart(const QString& path) override { Add("DeletePart", path); return true; }

    bool m_hasPrintTarget = true;  // a printer or a PDF setting
    bool m_printed = true;         // what printing answers
    bool m_inserted = true;        // what InsertImage answers
};
