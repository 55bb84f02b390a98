#pragma once
// Opens the template code editor for the main window: shows the hidden editor
// again as it was, or makes a new one (owned by the main window, deleted when it
// closes) that loads the content control's TemplateCode and saves to the
// template path given now. UI thread only.

#include "workstation/template_editor/ITemplateEditorOpener.h"

#include <QtCore/QPointer>

class CEditContentDlg;
class IReportContentControl;
class QWidget;

class TemplateEditorOpener : public ITemplateEditorOpener {
public:
    TemplateEditorOpener(IReportContentControl& content, QWidget* owner);

    void OpenTemplateEditor(const QString& templatePath) override;

    // The editor while it is loaded (shown or hidden), else null.
    CEditContentDlg* Editor() const;

private:
    IReportContentControl& m_content;
    QWidget* m_owner;
    QPointer<CEditContentDlg> m_editor;
};
