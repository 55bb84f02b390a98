#pragma once
// The report document ReportFormat1 (Folium's IFoliumFormatCtrl) behind the
// workstation's IReportFormatControl: every call goes to the real control, and
// its events go to an IFormatEvents sink inside the call that raised them. Owns
// nothing; the control may go first (its window deletes it), the sink is set and
// cleared by its owner.
// UI thread only.

#include "workstation/controls/IReportFormatControl.h"

#include "platform/automation/EventSource.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class IFoliumFormatCtrl;
class IFormatEvents;

class FoliumFormatAdapter : public IReportFormatControl {
public:
    explicit FoliumFormatAdapter(IFoliumFormatCtrl& control);
    ~FoliumFormatAdapter() override;
    FoliumFormatAdapter(const FoliumFormatAdapter&) = delete;
    FoliumFormatAdapter& operator=(const FoliumFormatAdapter&) = delete;

    // Events go to sink from now on (null drops them).
    void SetEvents(IFormatEvents* sink) { m_sink = sink; }
    IFoliumFormatCtrl& Control() { return m_control; }

    bool OpenFormat(const QString& path) override;
    bool SaveFormat(const QString& path) override;
    void NewFormat() override;
    void UpdateVariables() override;
    void Redraw(std::int32_t flags) override;
    std::int32_t GetCurrentObject() override;
    std::int32_t GetObjectKind(std::int32_t id) override;
    void SetEditMode(std::int32_t what, std::int32_t mode) override;
    void SetVariable(const QString& name, const QString& value) override;
    void ListFormats(const QString& folder) override;
    void ListParts(const QString& folder) override;
    bool PrintReport(std::int32_t flags) override;
    bool HasPrintTarget() override;
    bool PrintReportToFile(const QString& pdfPath) override;
    void StudyChanged() override;
    void InsertObject(std::int32_t regionId, std::int32_t kind) override;
    void DeleteObject() override;
    void ChangeLevel(std::int32_t into) override;
    void SplitRegion(std::int32_t count, std::int32_t direction) override;
    void AddPage() override;
    void DeletePage(std::int32_t page) override;
    void SetCurrentPage(std::int32_t page) override;
    void ListProperties(std::int32_t id) override;
    void ChooseProperty(const QString& name, const QString& value) override;
    void SetProperty(std::int32_t id, const QString& name, const QString& value) override;
    bool InsertImage(std::int32_t dib, const QString& imageUid, std::int32_t number) override;
    void ListFonts() override;
    bool RemoveFont(std::int32_t index) override;
    void AddFont(const QString& name, std::int32_t size) override;
    bool SavePart(const QString& path) override;
    bool InsertPart(const QString& path) override;
    bool DeletePart(const QString& path) override;

private:
    IFoliumFormatCtrl& m_control;
    QPointer<QWidget> m_alive;  // null once the control was deleted
    IFormatEvents* m_sink = nullptr;
    platform::SinkCookie m_cookie = 0;
};
