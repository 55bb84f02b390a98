#pragma once
// The capture panel's glue (tab 5): the six events of the capture control Grapnel1.
// It opens the exam sheet, relays the fields the control reports into the sheet
// while it is open, and after a save (sheet closed) sets the record's study UID,
// sends the exam-done block (2200-2204, 2249) to the report server, tells the local
// peer about each saved file (25), shows played-back files in the viewer and leaves
// the tab when capture ends. The end of every save, saved or not (CallAPI 3 with
// wparam 1), gives the tab strip back. UI thread only; reports nothing to the user
// but a beep.

#include "workstation/core/HostedControls.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>

struct WorkstationState;
class IMainWindowFace;
class IPanelFace;
class IPanelLink;

class CapturePanel {
public:
    static inline const QString kUncompressedSyntax = QStringLiteral("1.2.840.10008.1.2");

    struct Hooks {
        // Runs the main tab switch after the panel changed the shown tab.
        std::function<void(int previousTab)> tabSwitch;
    };

    CapturePanel(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace, HostedControls controls,
                 IPanelLink& link, Hooks hooks = {});

    void Grapnel1_CallAPI(std::int32_t index, std::int32_t wparam, std::int32_t lparam);
    void Grapnel1_Close();
    void Grapnel1_EvenParam(std::int32_t command, const QString& text);
    void Grapnel1_LoadFile(const QString& filename);
    void Grapnel1_SaveFile(const QString& filename);
    void Grapnel1_SaveOK();

private:
    // Steps 2-4 of Close: back to a report tab, capture disabled, tab 3 when the
    // record carries a study.
    void LeaveCapture();
    void SendReport(std::int32_t command, const QString& text);

    WorkstationState& m_state;
    IMainWindowFace& m_face;
    IPanelFace& m_panel;
    HostedControls m_controls;
    IPanelLink& m_link;
    Hooks m_hooks;
};
