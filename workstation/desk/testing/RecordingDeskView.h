#pragma once
// A desk view for tests: shows main tabs on a recording face, keeps the menu
// shown, the editor's row and the wait box's state, and answers the library
// entry's title and the PDF file chosen.

#include "workstation/desk/IDeskView.h"
#include "workstation/testing/RecordingMainWindowFace.h"

#include <optional>

class RecordingDeskView : public IDeskView {
public:
    explicit RecordingDeskView(RecordingMainWindowFace& face) : m_face(face) {}
    void TreeChanged() override { ++m_treeChanges; }
    void PagesChanged() override { ++m_pageChanges; }
    void ShowMainTab(int tab) override { m_face.m_currentTab = tab; }
    void ShowTreeMenu(const TreeMenu& menu) override { m_menu = menu; }
    void PlaceEditor(int row) override { m_editorRow = row; }
    bool EditorVisible() const override { return m_editorRow > 0; }
    void FocusSectionText() override { ++m_sectionFocus; }
    void FocusEditor() override { ++m_editorFocus; }
    void ShowWait(bool shown) override { m_waitShown = shown; }
    QString TemplateTitle() const override { return m_title; }
    std::optional<QString> AskPdfFile() override
    {
        ++m_pdfAsked;
        return m_pdfFile;
    }

    RecordingMainWindowFace& m_face;
    int m_treeChanges = 0;
    int m_pageChanges = 0;
    std::optional<TreeMenu> m_menu;
    int m_editorRow = 0;
    int m_sectionFocus = 0;
    int m_editorFocus = 0;
    bool m_waitShown = false;
    QString m_title;
    int m_pdfAsked = 0;
    std::optional<QString> m_pdfFile;
};
