#pragma once
// The capture control Grapnel1 (Grapnel's CGrapnelCtrl) behind the workstation's
// ICaptureControl, and the routing of its six events to the capture panel.
// Owns nothing; the control outlives the adapter and the routing. UI thread only.

#include "workstation/controls/ICaptureControl.h"

#include "platform/automation/EventSource.h"

class CapturePanel;

namespace grapnel {
class CGrapnelCtrl;
}

class GrapnelCaptureAdapter : public ICaptureControl {
public:
    explicit GrapnelCaptureAdapter(grapnel::CGrapnelCtrl& control) : m_control(control) {}

    void SetCurrentPath(const QString& path) override;
    void SetImagePath(const QString& path) override;
    bool PassCommand(std::int32_t command, const QString& text) override;
    bool CreateTools(const QString& device, std::int32_t totle) override;
    bool ChangeMode(std::int32_t flags) override;
    bool Clear() override;
    bool CloseTools() override;

private:
    grapnel::CGrapnelCtrl& m_control;
};

// Close, CallAPI, EvenParam, LoadFile, SaveFile and SaveOK of the control to the
// panel's handlers, inside the call that raised them; Unadvise with the cookie.
platform::SinkCookie ConnectGrapnel(grapnel::CGrapnelCtrl& control, CapturePanel& panel);
