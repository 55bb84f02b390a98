#pragma once
// What the report desk asks of its Qt face beyond the main window's face: mirror
// the tree and page models, show a main tab, the tree's popup menu, place the
// value editor, move the focus, the wait box, the chosen library entry's title,
// the PDF file to print into where there is no printer.
// UI thread only. ShowMainTab takes effect at once (CurrentTab answers it).

#include <QtCore/QString>

#include <optional>

struct TreeMenu {
    bool deleteReport = false;
    bool deletePatient = false;
    bool lockReport = false;
    bool transferReport = false;
};

class IDeskView {
public:
    virtual ~IDeskView() = default;
    virtual void TreeChanged() = 0;
    virtual void PagesChanged() = 0;
    virtual void ShowMainTab(int tab) = 0;
    virtual void ShowTreeMenu(const TreeMenu& menu) = 0;
    // Lays Text4 over the value column of ListView5's row (1-based), shows it with
    // its text fully selected and gives it the focus.
    virtual void PlaceEditor(int row) = 0;
    virtual bool EditorVisible() const = 0;
    virtual void FocusSectionText() = 0;
    virtual void FocusEditor() = 0;
    virtual void ShowWait(bool shown) = 0;
    // Label1: the title of the entry chosen in the template library.
    virtual QString TemplateTitle() const = 0;
    // The PDF file the user chooses for the report; none when the choice was given up.
    virtual std::optional<QString> AskPdfFile() = 0;
};
