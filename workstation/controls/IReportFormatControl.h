#pragma once
// The report document ReportFormat1 as the workstation calls it: format files,
// objects, pages, properties, fonts and parts. UI thread only; events are raised
// inside the call that causes them. Failures are 0 / FALSE results.

#include <QtCore/QString>

#include <cstdint>

class IReportFormatControl {
public:
    virtual ~IReportFormatControl() = default;
    virtual bool OpenFormat(const QString& path) = 0;
    virtual bool SaveFormat(const QString& path) = 0;
    virtual void NewFormat() = 0;
    virtual void UpdateVariables() = 0;
    virtual void Redraw(std::int32_t flags) = 0;
    virtual std::int32_t GetCurrentObject() = 0;
    virtual std::int32_t GetObjectKind(std::int32_t id) = 0;
    virtual void SetEditMode(std::int32_t what, std::int32_t mode) = 0;
    virtual void SetVariable(const QString& name, const QString& value) = 0;
    virtual void ListFormats(const QString& folder) = 0;
    virtual void ListParts(const QString& folder) = 0;
    virtual void PrintReport(std::int32_t flags) = 0;
    virtual void StudyChanged() = 0;
};
