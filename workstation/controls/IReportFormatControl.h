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
    // Every page to the default printer (or the PDF file the control's setting
    // names); false when nothing was printed.
    virtual bool PrintReport(std::int32_t flags) = 0;
    // Whether PrintReport has somewhere to print to.
    virtual bool HasPrintTarget() = 0;
    // Every page into this PDF file; false when it could not be written.
    virtual bool PrintReportToFile(const QString& pdfPath) = 0;
    virtual void StudyChanged() = 0;
    virtual void InsertObject(std::int32_t regionId, std::int32_t kind) = 0;
    virtual void DeleteObject() = 0;
    virtual void ChangeLevel(std::int32_t into) = 0;
    virtual void SplitRegion(std::int32_t count, std::int32_t direction) = 0;
    virtual void AddPage() = 0;
    virtual void DeletePage(std::int32_t page) = 0;
    virtual void SetCurrentPage(std::int32_t page) = 0;
    virtual void ListProperties(std::int32_t id) = 0;
    virtual void ChooseProperty(const QString& name, const QString& value) = 0;
    virtual void SetProperty(std::int32_t id, const QString& name, const QString& value) = 0;
    // Into the selected picture, an empty picture of the page or a new one in the
    // selected region; false when the page offers none of them.
    virtual bool InsertImage(std::int32_t dib, const QString& imageUid, std::int32_t number) = 0;
    virtual void ListFonts() = 0;
    virtual bool RemoveFont(std::int32_t index) = 0;
    virtual void AddFont(const QString& name, std::int32_t size) = 0;
    virtual bool SavePart(const QString& path) = 0;
    virtual bool InsertPart(const QString& path) = 0;
    virtual bool DeletePart(const QString& path) = 0;
};
