#pragma once
// The report desk put together in the workstation: its link over the message-link
// control, its Qt face over the main window's controls and its logic, installed
// into the window's logic, with the record control's events (of the hosted
// controls' record, when there is one) going to it, and the input method
// Plinthos1 serving its text boxes. Made after the window and gone before it; on
// destruction the logic's hooks and rows that named the desk are taken back. UI
// thread only.

#include "workstation/core/HostedControls.h"

#include <memory>

class CCorvinaCtrl;
class CDeskView;
class CMainWindow;
class CorvinaDeskLink;
class IPlinthosCtrl;
class PhraseInput;
class PlinthosInputAdapter;
class RecordEventsConnection;
class ReportDesk;
struct WorkstationState;

class DeskAssembly {
public:
    DeskAssembly(CMainWindow& window, WorkstationState& state, CCorvinaCtrl& link, const HostedControls& controls);
    ~DeskAssembly();
    DeskAssembly(const DeskAssembly&) = delete;
    DeskAssembly& operator=(const DeskAssembly&) = delete;

    ReportDesk& Desk() { return *m_desk; }
    CDeskView& View() { return *m_view; }
    PhraseInput& Phrase() { return *m_phrase; }

private:
    CMainWindow& m_window;
    std::unique_ptr<CorvinaDeskLink> m_link;
    CDeskView* m_view;  // child of the window
    std::unique_ptr<ReportDesk> m_desk;
    std::unique_ptr<RecordEventsConnection> m_recordEvents;
    std::unique_ptr<IPlinthosCtrl> m_plinthos;  // Plinthos1
    std::unique_ptr<PlinthosInputAdapter> m_input;
    std::unique_ptr<PhraseInput> m_phrase;
};
