#pragma once
// The template editor's opener for tests: the paths it was opened with.

#include "workstation/template_editor/ITemplateEditorOpener.h"

#include <QtCore/QStringList>

class RecordingTemplateEditorOpener : public ITemplateEditorOpener {
public:
    void OpenTemplateEditor(const QString& templatePath) override { opened.append(templatePath); }
    QStringList opened;
};
