#pragma once
// The content viewer ReportContent1 (Folium's IFoliumContentCtrl) behind the
// workstation's IReportContentControl: every call goes to the real control, and
// its events (FileEntry, FolderEntry, LineCount) go to the library's
// IContentEvents inside the call that raised them. Owns nothing; the sink outlives
// it; once the control is gone (its window deleted it) calls do nothing and give
// empty or FALSE results. UI thread only.

#include "workstation/controls/IReportContentControl.h"

#include "platform/automation/EventSource.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class IFoliumContentCtrl;
class IContentEvents;

class FoliumContentAdapter : public IReportContentControl {
public:
    explicit FoliumContentAdapter(IFoliumContentCtrl& control);
    ~FoliumContentAdapter() override;
    FoliumContentAdapter(const FoliumContentAdapter&) = delete;
    FoliumContentAdapter& operator=(const FoliumContentAdapter&) = delete;

    // Events go to sink from now on (null drops them).
    void SetEvents(IContentEvents* sink) { m_sink = sink; }

    QString TemplateCode() override;
    void SetTemplateCode(const QString& code) override;
    void ListFolder(const QString& folder) override;
    void OpenContent(const QString& path) override;
    void ScrollTo(std::int32_t line) override;
    bool SaveContent(const QString& path) override;
    QString GetContentText() override;

private:
    IFoliumContentCtrl* Control() const { return m_alive ? m_control : nullptr; }

    IFoliumContentCtrl* m_control;
    QPointer<QWidget> m_alive;  // null once the control was deleted
    IContentEvents* m_sink = nullptr;
    platform::SinkCookie m_cookie = 0;
};
