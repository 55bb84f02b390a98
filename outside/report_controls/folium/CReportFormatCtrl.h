#pragma once
// The report document control ReportFormat1: owns one ReportDocument and draws
// its current page (ReportRenderer); members edit objects, pages, properties,
// fonts and files, print the report, and raise their events synchronously inside
// the call. Owner (UI) thread only; failures are FALSE results (or no event),
// the cause logged; a refused file leaves the open document as it was.

#include "common/report_controls/IFoliumFormatCtrl.h"
#include "outside/report_controls/folium/ReportDocument.h"
#include "platform/automation/DispatchObject.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <filesystem>

class QPainter;

class CReportFormatCtrl : public QWidget,
                          public platform::DispatchObject<CReportFormatCtrl>,
                          public IFoliumFormatCtrl {
public:
    CReportFormatCtrl();

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // The event DISPIDs are IFoliumFormatCtrl's.
    platform::IDispatchObject& Automation() override { return *this; }

    bool OpenFormat(const QString& path) override;  // 1
    bool SaveFormat(const QString& path) override;  // 2
    void NewFormat() override;                 // 3: one empty A4 page, no fonts
    // 4: one VariableRequest(name, page, id) per distinct item name, in page order.
    void UpdateVariables() override;
    void Redraw(std::int32_t flags) override;  // 5
    std::int32_t GetCurrentObject() override;  // 6
    std::int32_t GetObjectKind(std::int32_t id) override;  // 7: 0 for an unknown id
    // 8: kind 2, 3 or 4 into the region `regionId`; FALSE (nothing inserted) when
    // it is no region. Selects the new object.
    bool InsertObject(std::int32_t regionId, std::int32_t kind) override;
    void DeleteObject() override;              // 9: the selected object (not a page)
    void ChangeLevel(std::int32_t level) override;  // 10: 1 into the region, 0 out
    void SplitRegion(std::int32_t count, std::int32_t direction) override;  // 11
    void AddPage() override;                   // 12: appended, becomes current
    void DeletePage(std::int32_t page) override;  // 13: 1-based; the last page stays
    // 14: clamped to the pages there are; the page made current.
    std::int32_t SetCurrentPage(std::int32_t page) override;
    void ListProperties(std::int32_t id) override;  // 15
    void ChooseProperty(const QString& name, const QString& value) override;  // 16
    bool SetProperty(std::int32_t id, const QString& name, const QString& value) override;  // 17
    void SetEditMode(std::int32_t what, std::int32_t mode) override;  // 18: (1,0) design on, (1,1) off
    void SetVariable(const QString& name, const QString& value) override;  // 19
    // 20: copies the DIB (the caller keeps its own) into the selected picture, the
    // first empty picture of the current page, or a new picture in the selected region.
    bool InsertImage(std::int32_t dib, const QString& uid, std::int32_t number) override;
    // 21: every page to the PDF file of the setting, else the default printer.
    bool PrintReport(std::int32_t flags) override;
    // Whether PrintReport has a PDF setting or a default printer to print to.
    bool HasPrintTarget() const override;
    // Every page into this PDF file (written beside it, then moved into place).
    bool PrintReportToFile(const QString& pdfPath) override;
    void ListFonts() override;                 // 22
    bool RemoveFont(std::int32_t index) override;  // 23
    bool AddFont(const QString& name, std::int32_t size) override;  // 24
    void ListFormats(const QString& folder) override;  // 25
    void ListParts(const QString& folder) override;  // 26
    bool SavePart(const QString& path) override;  // 27
    bool InsertPart(const QString& path) override;  // 28
    bool DeletePart(const QString& path) override;  // 29: only a part file
    void StudyChanged() override;              // 30: pictures drop the old study's images

    // Selects an object (0 or an unknown id: none) and raises ObjectSelected.
    void Select(int id);

    const folium::ReportDocument& Document() const { return m_doc; }
    int CurrentPage() const { return m_page + 1; }
    bool DesignMode() const { return m_design; }
    // Draws the current page into target (device coordinates), as the screen does.
    void RenderPage(QPainter& painter, const QRectF& target, int pageIndex) const;
    // The page rectangle on the widget.
    QRectF PageRectOnScreen() const;
    // The innermost object under a widget point on the current page, 0 for none.
    int ObjectAt(const QPointF& widgetPoint) const;

    // The setting that names the PDF file of PrintReport.
    static constexpr char kSettingsKey[] = "Software\\Folium\\ReportFormat";
    static constexpr char kPrintToFileValue[] = "PrintToFile";

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QSize sizeHint() const override { return {620, 860}; }

private:
    void RaisePageChanged();
    bool PrintTo(class QPagedPaintDevice& device, class QPainter& painter);
    // Prints into the PDF file target, or to the printer printerName when target is empty.
    bool Print(const std::filesystem::path& target, const QString& printerName);
    void ListFiles(const QString& folder, const char* extension, platform::DispId event);

    folium::ReportDocument m_doc;
    int m_page = 0;  // current page index
    int m_selected = 0;
    bool m_design = false;
};
