/*
 * Builds the report desk in the order its parts need one another: the link and the view, then the
 * desk installed into the window's logic, the record events, the Plinthos1 control with its
 * adapter and the phrase input, and last a first full mirror of the tree and pages. The view is
 * bound to the desk before the phrase input is made, and the adapter gets its event target only
 * once that target exists. Destruction first cuts the event sources, then swaps the desk's hooks
 * and link handlers in the window's logic for empty ones before the parts go.
 */
#include "workstation/desk/DeskAssembly.h"

#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/adapters/PlinthosInputAdapter.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/CorvinaDeskLink.h"
#include "workstation/desk/PhraseInput.h"
#include "workstation/desk/RecordEventsConnection.h"
#include "workstation/desk/ReportDesk.h"

#include "common/report_controls/IPlinthosCtrl.h"
#include "platform/automation/CreateControl.h"
#include "message_link/CommandCodes.h"

DeskAssembly::DeskAssembly(CMainWindow& window, WorkstationState& state, CCorvinaCtrl& link,
                           const HostedControls& controls)
    : m_window(window), m_link(std::make_unique<CorvinaDeskLink>(link, state)),
      m_view(new CDeskView(window))
{
    m_desk = std::make_unique<ReportDesk>(state, window, *m_view, *m_link, controls);
    m_desk->Install(window.Logic());
    if (controls.record)
        m_recordEvents = std::make_unique<RecordEventsConnection>(*controls.record, *m_desk);
    // From here on the view's widget events reach the desk; before, it only mirrors.
    m_view->Bind(*m_desk);
    m_plinthos = platform::CreateControl<IPlinthosCtrl>(PlinthosModule(), kPlinthosProgId);
    m_input = std::make_unique<PlinthosInputAdapter>(*m_plinthos);
    m_phrase = std::make_unique<PhraseInput>(state, *m_desk, *m_view, m_input.get());
    // The adapter forwards the control's events to the phrase input, which exists only from the
    // line above.
    m_input->SetEvents(m_phrase.get());
    m_view->BindPhrase(*m_phrase, &PlinthosInputAdapter::HandleOf, &PlinthosInputAdapter::WindowsKey);
    // The models may already hold content from Install, so the widgets are told to catch up once.
    m_view->TreeChanged();
    m_view->PagesChanged();
}

DeskAssembly::~DeskAssembly()
{
    using namespace link_commands;
    // Record events stop first so none reaches the desk while it is taken apart.
    m_recordEvents.reset();
    // Members go in reverse order, so m_phrase is destroyed before m_input; clearing the target
    // keeps the adapter from calling into it meanwhile.
    m_input->SetEvents(nullptr);
    MainWindowLogic& logic = m_window.Logic();
    WorkstationHooks& hooks = logic.Hooks();
    hooks.requestWorklist = nullptr;
    hooks.worklistRow = nullptr;
    hooks.libraryRow = nullptr;
    hooks.refreshFieldPage = nullptr;
    hooks.storeSectionText = nullptr;
    hooks.sendReportIndexBlock = nullptr;
    // Handlers are replaced with ones that do nothing, so a command arriving later finds no call
    // into the desk.
    logic.Dispatch().Set(LinkSide::Local, PayloadKind::Text, CMD_REPORT_META_COMMIT, [](const LinkPayload&) {});
    logic.Dispatch().Set(LinkSide::Report, PayloadKind::Text, CMD_REPORT_SAVED, [](const LinkPayload&) {});
    logic.Dispatch().Set(LinkSide::Report, PayloadKind::Text, CMD_SERVER_CODE_QUERY, [](const LinkPayload&) {});
    delete m_view;
}
