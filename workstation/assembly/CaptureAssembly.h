#pragma once
// The capture tab and the secondary forms put together in the workstation: the
// capture control of CaptureControls placed in the window's frame Grapnel1, the
// capture panel with the control's six events (its way back to the report tabs
// runs the tab switch), and the delete and send dialogs and the exam sheet behind
// the panels' face. Made after PanelAssembly and gone before it; on destruction
// the events are unadvised and the face forgets the forms. UI thread only.

#include "platform/automation/EventSource.h"

#include <memory>

class CMainWindow;
class CaptureControls;
class CapturePanel;
class PanelAssembly;
class SecondaryForms;
struct WorkstationState;

class CaptureAssembly {
public:
    CaptureAssembly(CMainWindow& window, WorkstationState& state, PanelAssembly& panels, CaptureControls& controls);
    ~CaptureAssembly();
    CaptureAssembly(const CaptureAssembly&) = delete;
    CaptureAssembly& operator=(const CaptureAssembly&) = delete;

    CapturePanel& Capture() { return *m_capture; }
    SecondaryForms& Forms() { return *m_forms; }

private:
    PanelAssembly& m_panels;
    CaptureControls& m_controls;
    std::unique_ptr<CapturePanel> m_capture;
    std::unique_ptr<SecondaryForms> m_forms;
    platform::SinkCookie m_captureCookie = 0;
};
