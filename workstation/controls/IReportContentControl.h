#pragma once
// The content viewer ReportContent1 as the workstation calls it: library folders,
// one shown template, template files. UI thread only.

#include <QtCore/QString>

#include <cstdint>

class IReportContentControl {
public:
    virtual ~IReportContentControl() = default;
    virtual QString TemplateCode() = 0;
    virtual void SetTemplateCode(const QString& code) = 0;
    virtual void ListFolder(const QString& folder) = 0;
    // An empty path empties the view.
    virtual void OpenContent(const QString& path) = 0;
    virtual void ScrollTo(std::int32_t line) = 0;
    virtual bool SaveContent(const QString& path) = 0;
    virtual QString GetContentText() = 0;
};
