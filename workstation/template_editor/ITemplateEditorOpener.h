#pragma once
// Opens the template code editor for the library's "编辑模板" button. templatePath
// is the .dat file of the template node selected when the button was pressed (empty
// when no template node is selected: saving then only sets TemplateCode and writes
// no file). A hidden editor is shown again as it was; otherwise a new one loads the
// content control's TemplateCode. UI thread only.

#include <QtCore/QString>

class ITemplateEditorOpener {
public:
    virtual ~ITemplateEditorOpener() = default;
    virtual void OpenTemplateEditor(const QString& templatePath) = 0;
};
