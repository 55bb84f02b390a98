#pragma once
// The report document control ReportFormat1 of the library Folium as every host
// sees it: the interface the control publishes beside its automation interface,
// its event DISPIDs, its ProgID and the library's server module. A host creates
// the control by ProgID (platform/automation/CreateControl.h) and calls these
// members; events come through Automation(). Owner (UI) thread only; failures
// are FALSE results (or no event); a refused file leaves the open document as it was.

#include "platform/automation/IDispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QString>

#include <cstdint>

inline constexpr char16_t kFoliumFormatProgId[] = u"FOLIUM.ReportFormatCtrl.1";

class IFoliumFormatCtrl {
public:
    // Event DISPIDs.
    enum Event : platform::DispId {
        kFontEntry = 1, kObjectSelected, kPrintImageRequest, kVariableRequest, kFormatListed,
        kPropertyRow, kPropertyEdit, kPropertySelect, kContextMenu, kPartListed, kPageChanged
    };

    virtual ~IFoliumFormatCtrl() = default;

    // The control's automation object: its events and its window.
    virtual platform::IDispatchObject& Automation() = 0;

    virtual bool OpenFormat(const QString& path) = 0;      // 1
    virtual bool SaveFormat(const QString& path) = 0;      // 2
    virtual void NewFormat() = 0;                          // 3: one empty A4 page, no fonts
    // 4: one VariableRequest(name, page, id) per distinct item name, in page order.
    virtual void UpdateVariables() = 0;
    virtual void Redraw(std::int32_t flags) = 0;           // 5
    virtual std::int32_t GetCurrentObject() = 0;           // 6
    virtual std::int32_t GetObjectKind(std::int32_t id) = 0;  // 7: 0 for an unknown id
    // 8: kind 2, 3 or 4 into the region `regionId`; FALSE (nothing inserted) when
    // it is no region. Selects the new object.
    virtual bool InsertObject(std::int32_t regionId, std::int32_t kind) = 0;
    virtual void DeleteObject() = 0;                       // 9: the selected object (not a page)
    virtual void ChangeLevel(std::int32_t level) = 0;      // 10: 1 into the region, 0 out
    virtual void SplitRegion(std::int32_t count, std::int32_t direction) = 0;  // 11
    virtual void AddPage() = 0;                            // 12: appended, becomes current
    virtual void DeletePage(std::int32_t page) = 0;        // 13: 1-based; the last page stays
    // 14: clamped to the pages there are; the page made current.
    virtual std::int32_t SetCurrentPage(std::int32_t page) = 0;
    virtual void ListProperties(std::int32_t id) = 0;      // 15
    virtual void ChooseProperty(const QString& name, const QString& value) = 0;  // 16
    virtual bool SetProperty(std::int32_t id, const QString& name, const QString& value) = 0;  // 17
    virtual void SetEditMode(std::int32_t what, std::int32_t mode) = 0;  // 18: (1,0) design on, (1,1) off
    virtual void SetVariable(const QString& name, const QString& value) = 0;  // 19
    // 20: copies the DIB (the caller keeps its own) into the selected picture, the
    // first empty picture of the current page, or a new picture in the selected region.
    virtual bool InsertImage(std::int32_t dib, const QString& uid, std::int32_t number) = 0;
    // 21: every page to the PDF file of the setting, else the default printer.
    virtual bool PrintReport(std::int32_t flags) = 0;
    // Whether PrintReport has a PDF setting or a default printer to print to.
    virtual bool HasPrintTarget() const = 0;
    // Every page into this PDF file (written beside it, then moved into place).
    virtual bool PrintReportToFile(const QString& pdfPath) = 0;
    virtual void ListFonts() = 0;                          // 22
    virtual bool RemoveFont(std::int32_t index) = 0;       // 23
    virtual bool AddFont(const QString& name, std::int32_t size) = 0;  // 24
    virtual void ListFormats(const QString& folder) = 0;   // 25
    virtual void ListParts(const QString& folder) = 0;     // 26
    virtual bool SavePart(const QString& path) = 0;        // 27
    virtual bool InsertPart(const QString& path) = 0;      // 28
    virtual bool DeletePart(const QString& path) = 0;      // 29: only a part file
    virtual void StudyChanged() = 0;                       // 30: pictures drop the old study's images
};

// The library's server module: ReportFormat ("FOLIUM.ReportFormatCtrl.1") and
// ReportContent ("FOLIUM.ReportContentCtrl.1").
platform::ServerModule& FoliumModule();
