#pragma once
// The template library put together in the workstation: the content viewer of
// LibraryControls placed in the window's frame ReportContent1 with its events going
// to the library, the library over the record control Larder1 and the report
// desk's pages of tab 1, its face over TreeView1, Label1, VScroll1, Command10 and
// the menu editcontent, the name dialog addtitledlg, and the library attached to
// TreeView1 so the tab switch's calls reach it. Made after the window, the desk and
// the panels, gone before them; on destruction everything it connected is taken
// back. UI thread only.

#include <memory>

class AddTitleDialogLogic;
class CAddTitleDlg;
class CLibraryView;
class CMainWindow;
class IFormatList;
class ITemplateEditorOpener;
class LibraryControls;
class ReportDesk;
class TemplateLibrary;

class LibraryAssembly {
public:
    LibraryAssembly(CMainWindow& window, LibraryControls& controls, ReportDesk& desk);
    ~LibraryAssembly();
    LibraryAssembly(const LibraryAssembly&) = delete;
    LibraryAssembly& operator=(const LibraryAssembly&) = delete;

    TemplateLibrary& Library() { return *m_library; }
    CLibraryView& View() { return *m_view; }
    CAddTitleDlg& NameDialog() { return *m_dialog; }
    AddTitleDialogLogic& NameDialogLogic() { return *m_dialogLogic; }

    // The template editor "编辑模板" opens (null: the button does nothing).
    void SetTemplateEditor(ITemplateEditorOpener* opener);
    // The designer's format list that the name dialog's oper_type 4 saves into; the
    // report format control is the window's ReportFormat1.
    void SetFormatList(IFormatList* list);

private:
    class DeskPages;

    CMainWindow& m_window;
    LibraryControls& m_controls;
    std::unique_ptr<DeskPages> m_pages;
    std::unique_ptr<TemplateLibrary> m_library;
    std::unique_ptr<AddTitleDialogLogic> m_dialogLogic;
    CLibraryView* m_view;   // child of the window
    CAddTitleDlg* m_dialog; // owned by the window
};
