/*
 * Builds the format designer and wires it to the report document, the page strip and the report
 * desk, then takes those links back on destruction. The constructor works in a set order. It
 * places the document's window in its frame, makes the designer over the view and binds the two,
 * and sends the adapter's events to the designer. It makes its own dialogs only when a record
 * control exists, and it runs Start before advising the page strip.
 */
#include "workstation/designer/DesignerAssembly.h"

#include "workstation/controls/IFormatDialogs.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/designer/CDesignerView.h"
#include "workstation/designer/FoliumFormatAdapter.h"
#include "workstation/designer/FormatControls.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/format_dialogs/FormatDialogs.h"
#include "workstation/format_dialogs/QtFontChooser.h"
#include "workstation/forms/CMainWindow.h"

#include "common/report_controls/ILarderCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "tabs/CPageLableCtrl.h"

#include <QtWidgets/QVBoxLayout>

DesignerAssembly::DesignerAssembly(CMainWindow& window, FormatControls& format, CPageLableCtrl& reportPages,
                                   ReportDesk& desk, std::function<QString()> formatGroup)
    : m_format(format), m_reportPages(reportPages), m_desk(desk), m_view(std::make_unique<CDesignerView>(window))
{
    // If the window has no frame of that name, the document's window stays unplaced, but the
    // designer is still built.
    if (QWidget* frame = window.Control(QStringLiteral("ReportFormat1"))) {
        auto* fill = new QVBoxLayout(frame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(&format.Window());
        format.Window().show();
    }
    m_designer = std::make_unique<FormatDesigner>(*m_view, window.Logic().Controls(),
                                                  QString::fromStdString(platform::ProgramFolder().string()),
                                                  std::move(formatGroup));
    m_view->Bind(*m_designer);
    format.Adapter().SetEvents(m_designer.get());
    if (ILarderCtrl* record = window.Logic().Controls().record) {
        m_fontChooser = std::make_unique<QtFontChooser>(&window);
        m_ownDialogs =
            std::make_unique<FormatDialogs>(format.Adapter(), *record, *m_designer, *m_fontChooser, &window);
        SetDialogs(m_ownDialogs.get());
    }
    m_designer->Start();
    // The cookie is kept for Unadvise. A CurrentPage event with no argument is dropped, and a
    // non-integer argument reads as page 0.
    m_pagesCookie = reportPages.Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
        if (id == CPageLableCtrl::EVENT_CurrentPage && !a.empty())
            m_designer->PageLable2_CurrentPage(a[0].ToI4().value_or(0));
    });
    // The desk takes the record control's events and hands ItemListed on while tab 2 shows.
    m_desk.SetVariableChooser([this](const QString& name) {
        // The desk calls this hook with each listed name; names are dropped when no dialogs are
        // set or the value chooser is closed.
        if (m_dialogs && m_dialogs->ValueChooserOpen())
            m_dialogs->AddValueName(name);
    });
}

DesignerAssembly::~DesignerAssembly()
{
    // The hooks into the designer are taken back before the members are destroyed. The desk's hook
    // and the designer's dialogs go first, and the document's events to the designer stop before
    // the designer itself is deleted.
    m_desk.SetVariableChooser(nullptr);
    m_designer->SetDialogs(nullptr);
    m_ownDialogs.reset();
    m_reportPages.Unadvise(m_pagesCookie);
    m_format.Adapter().SetEvents(nullptr);
}

void DesignerAssembly::SetDialogs(IFormatDialogs* dialogs)
{
    m_dialogs = dialogs;
    m_designer->SetDialogs(dialogs);
}

void DesignerAssembly::SetNameDialog(std::function<void()> open)
{
    if (m_ownDialogs)
        m_ownDialogs->newFormatName = std::move(open);
}

IFormatList* DesignerAssembly::FormatList() { return m_designer.get(); }
