#include "workstation/template_editor/TemplateEditorOpener.h"

#include "workstation/template_editor/CEditContentDlg.h"

TemplateEditorOpener::TemplateEditorOpener(IReportContentControl& content, QWidget* owner)
    : m_content(content), m_owner(owner)
{
}

void TemplateEditorOpener::OpenTemplateEditor(const QString& templatePath)
{
    // A closed editor is deleted later; until then it no longer counts as loaded.
    if (m_editor && !m_editor->Closed()) {
        m_editor->ShowAgain();
        return;
    }
    m_editor = new CEditContentDlg(m_content, templatePath, m_owner);
    m_editor->LoadAndShow();
}

CEditContentDlg* TemplateEditorOpener::Editor() const
{
    return m_editor && !m_editor->Closed() ? m_editor.data() : nullptr;
}
