/*
 * Stands in for the report content viewer in tests. Each setter and action is logged in the
 * inherited CallLog. The template code is kept in m_code and answered unlogged by both
 * TemplateCode and GetContentText.
 */
#pragma once
// A content viewer for tests: logs every call and keeps the template code.

#include "workstation/controls/IReportContentControl.h"
#include "workstation/testing/CallLog.h"

class RecordingReportContentControl : public IReportContentControl, public CallLog {
public:
    // Not logged, so reads do not clutter the call list.
    QString TemplateCode() override { return m_code; }
    void SetTemplateCode(const QString& code) override { Add("SetTemplateCode", code); m_code = code; }
    void ListFolder(const QString& folder) override { Add("ListFolder", folder); }
    void OpenContent(const QString& path) override { Add("OpenContent", path); }
    void ScrollTo(std::int32_t line) override { Add("ScrollTo", line); }
    bool SaveContent(const QString& path) override { Add("SaveContent", path); return true; }
    // Returns the template code rather than separate content, so a test controls this text through
    // SetTemplateCode or m_code.
    QString GetContentText() override { return m_code; }

    QString m_code;
};
