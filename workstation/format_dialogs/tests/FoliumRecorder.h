/*
 * Wraps a CReportFormatCtrl so the dialogs can be checked against it while CallLog records the
 * calls with their arguments. The constructor subscribes to the control's events with Advise, and
 * the destructor releases that subscription with the stored cookie, so the control must outlive
 * the recorder. Only FontEntry events are passed on, decoded as a string and a 32-bit integer.
 * Each logged method records its entry before forwarding, so the log keeps the order of the calls.
 */
#pragma once
// The real report document (Folium's CReportFormatCtrl) behind IReportFormatControl
// for the dialogs' checks: every call goes to the control and is logged, and its
// FontEntry events go to `fontEntry` inside the call that raised them.

#include "workstation/controls/IReportFormatControl.h"
#include "workstation/testing/CallLog.h"

#include "outside/report_controls/folium/CReportFormatCtrl.h"

#include <functional>

class FoliumRecorder : public IReportFormatControl, public CallLog {
public:
    explicit FoliumRecorder(CReportFormatCtrl& control) : m_control(control)
    {
        // The sink captures this, so it must not fire after the destructor has run Unadvise.
        m_cookie = m_control.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            // Events with other ids, events with fewer than two arguments, and all events while
            // fontEntry is unset are dropped.
            if (id == CReportFormatCtrl::kFontEntry && fontEntry && args.size() >= 2)
                fontEntry(args[0].ToBStr().value_or(QString()), args[1].ToI4().value_or(0));
        });
    }
    ~FoliumRecorder() override { m_control.Unadvise(m_cookie); }

    // The entry is logged before the control is called, so a call that raises events appears in
    // the log before anything those events cause.
    bool OpenFormat(const QString& path) override { Add("OpenFormat", path); return m_control.OpenFormat(path); }
    bool SaveFormat(const QString& path) override { Add("SaveFormat", path); return m_control.SaveFormat(path); }
    void NewFormat() override { Add("NewFormat"); m_control.NewFormat(); }
    void UpdateVariables() override { Add("UpdateVariables"); m_control.UpdateVariables(); }
    void Redraw(std::int32_t flags) override { Add("Redraw", flags); m_control.Redraw(flags); }
    std::int32_t GetCurrentObject() override { Add("GetCurrentObject"); return m_control.GetCurrentObject(); }
    std::int32_t GetObjectKind(std::int32_t id) override { Add("GetObjectKind", id); return m_control.GetObjectKind(id); }
    void SetEditMode(std::int32_t what, std::int32_t mode) override { Add("SetEditMode", what, mode); m_control.SetEditMode(what, mode); }
    void SetVariable(const QString& name, const QString& value) override
    {
        Add("SetVariable", name, value);
        m_control.SetVariable(name, value);
    }
    void ListFormats(const QString& folder) override { Add("ListFormats", folder); m_control.ListFormats(folder); }
    void ListParts(const QString& folder) override { Add("ListParts", folder); m_control.ListParts(folder); }
    bool PrintReport(std::int32_t flags) override { Add("PrintReport", flags); return m_control.PrintReport(flags); }
    // HasPrintTarget is forwarded without a log entry, so checks of the call list never see it.
    bool HasPrintTarget() override { return m_control.HasPrintTarget(); }
    bool PrintReportToFile(const QString& pdfPath) override
    {
        Add("PrintReportToFile", pdfPath);
        return m_control.PrintReportToFile(pdfPath);
    }
    void StudyChanged() override { Add("StudyChanged"); m_control.StudyChanged(); }
    void InsertObject(std::int32_t regionId, std::int32_t kind) override
    {
        Add("InsertObject", regionId, kind);
        m_control.InsertObject(regionId, kind);
    }
    void DeleteObject() override { Add("DeleteObject"); m_control.DeleteObject(); }
    void ChangeLevel(std::int32_t into) override { Add("ChangeLevel", into); m_control.ChangeLevel(into); }
    void SplitRegion(std::int32_t count, std::int32_t direction) override
    {
        Add("SplitRegion", count, direction);
        m_control.SplitRegion(count, direction);
    }
    void AddPage() override { Add("AddPage"); m_control.AddPage(); }
    void DeletePage(std::int32_t page) override { Add("DeletePage", page); m_control.DeletePage(page); }
    void SetCurrentPage(std::int32_t page) override { Add("SetCurrentPage", page); m_control.SetCurrentPage(page); }
    void ListProperties(std::int32_t id) override { Add("ListProperties", id); m_control.ListProperties(id); }
    void ChooseProperty(const QString& name, const QString& value) override
    {
        Add("ChooseProperty", name, value);
        m_control.ChooseProperty(name, value);
    }
    void SetProperty(std::int32_t id, const QString& name, const QString& value) override
    {
        Add("SetProperty", id, name, value);
        m_control.SetProperty(id, name, value);
    }
    bool InsertImage(std::int32_t dib, const QString& imageUid, std::int32_t number) override
    {
        Add("InsertImage", dib, imageUid, number);
        return m_control.InsertImage(dib, imageUid, number);
    }
    void ListFonts() override { Add("ListFonts"); m_control.ListFonts(); }
    // The control's answer is returned, because FontTableLogic stops removing fonts when it gets
    // false.
    bool RemoveFont(std::int32_t index) override { Add("RemoveFont", index); return m_control.RemoveFont(index); }
    void AddFont(const QString& name, std::int32_t size) override { Add("AddFont", name, size); m_control.AddFont(name, size); }
    bool SavePart(const QString& path) override { Add("SavePart", path); return m_control.SavePart(path); }
    bool InsertPart(const QString& path) override { Add("InsertPart", path); return m_control.InsertPart(path); }
    bool DeletePart(const QString& path) override { Add("DeletePart", path); return m_control.DeletePart(path); }

    // Tests set this to route FontEntry rows, usually to a dialog's AddFontRow.
    std::function<void(const QString&, std::int32_t)> fontEntry;

private:
    CReportFormatCtrl& m_control;
    // This holds 0 until the constructor stores the cookie returned by Advise.
    platform::SinkCookie m_cookie = 0;
};
