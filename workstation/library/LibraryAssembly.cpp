/*
 * Builds the template library inside the main window and wires its parts together. The content
 * viewer is docked into the frame ReportContent1. Then come the face, the library over the face,
 * pages and record control, the name dialog's logic and the dialog. Order matters: the library
 * needs the face and pages, and the logic needs the library. Bind, SetEvents and Attach run only
 * once all of these exist. The destructor undoes those three connections and deletes the dialog
 * and face; the library, logic and pages then go as members.
 */
#include "workstation/library/LibraryAssembly.h"

#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/library/AddTitleDialogLogic.h"
#include "workstation/library/CAddTitleDlg.h"
#include "workstation/library/CLibraryView.h"
#include "workstation/library/FoliumContentAdapter.h"
#include "workstation/library/IWritePages.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/library/TemplateLibrary.h"

#include "platform/paths/ProgramFolder.h"

#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

// The pages of tab 1 as the report desk keeps them.
class LibraryAssembly::DeskPages : public IWritePages {
public:
    // Each call reads the desk's write side; ShowReportPage brings its page 1 to the front.
    explicit DeskPages(ReportDesk& desk) : m_desk(desk) {}
    QString SectionCaption() const override { return m_desk.Pages().SectionCaption(RecordPages::Side::Write); }
    QString SectionText() const override { return m_desk.Pages().Of(RecordPages::Side::Write).sectionText; }
    void ShowReportPage() override { m_desk.PageShown(RecordPages::Side::Write, 1); }
    bool HoldsText() const override { return m_desk.SectionsHoldText(); }

private:
    ReportDesk& m_desk;
};

LibraryAssembly::LibraryAssembly(CMainWindow& window, LibraryControls& controls, ReportDesk& desk)
    : m_window(window), m_controls(controls), m_pages(std::make_unique<DeskPages>(desk))
{
    // Without a frame of that name the viewer stays unplaced. Otherwise the zero-margin layout
    // fills the frame and makes the frame the viewer's parent, so the window then owns it.
    if (QWidget* frame = window.Control(QStringLiteral("ReportContent1"))) {
        auto* fill = new QVBoxLayout(frame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(&controls.Window());
        controls.Window().show();
    }
    const HostedControls& hosted = window.Logic().Controls();
    m_view = new CLibraryView(window);
    // The library appends "data/" to the program folder given here.
    m_library = std::make_unique<TemplateLibrary>(QString::fromStdString(platform::ProgramFolder().string()),
                                                  *m_view, *m_pages, hosted.record, &controls.Adapter());
    m_dialogLogic = std::make_unique<AddTitleDialogLogic>(m_library.get());
    // The dialog is parented to the window but is also deleted explicitly in the destructor.
    m_dialog = new CAddTitleDlg(*m_dialogLogic, &window);
    m_view->Bind(m_library.get(), m_dialog);
    controls.Adapter().SetEvents(m_library.get());
    // The library pointer is stored as a property of the tree widget, where ITemplateRoots::Of
    // finds it.
    ITemplateRoots::Attach(m_view->TreeWidget(), m_library.get());
}

LibraryAssembly::~LibraryAssembly()
{
    // The connections are undone first, so the tab switch and the viewer's events stop reaching
    // the library before it is destroyed.
    ITemplateRoots::Attach(m_view->TreeWidget(), nullptr);
    m_controls.Adapter().SetEvents(nullptr);
    delete m_dialog;
    delete m_view;
}

void LibraryAssembly::SetTemplateEditor(ITemplateEditorOpener* opener) { m_library->SetTemplateEditor(opener); }

void LibraryAssembly::SetFormatList(IFormatList* list)
{
    MainWindowLogic& logic = m_window.Logic();
    // The lambda holds the window's logic by reference and reads reportFormat on each call, so it
    // relies on the window outliving the dialog logic.
    m_dialogLogic->SetFormatTargets(list, [&logic] { return logic.Controls().reportFormat; });
}
