#pragma once
// The capture tab's control, made before the main window so that its logic holds
// it: the capture control Grapnel1 (with the real colour-table controls on its
// panels) behind its adapter, put into the window's HostedControls. Owns the
// control until the window takes it as a child (CaptureAssembly); deletes it when
// it is still its own. UI thread only.

#include <QtCore/QPointer>

#include <memory>

struct HostedControls;
class GrapnelCaptureAdapter;

namespace grapnel {
class CGrapnelCtrl;
}

class CaptureControls {
public:
    // Sets controls.capture.
    explicit CaptureControls(HostedControls& controls);
    ~CaptureControls();
    CaptureControls(const CaptureControls&) = delete;
    CaptureControls& operator=(const CaptureControls&) = delete;

    grapnel::CGrapnelCtrl& Capture() { return *m_capture; }

private:
    grapnel::CGrapnelCtrl* m_capture;
    QPointer<grapnel::CGrapnelCtrl> m_owned;  // null once the window that took it deleted it
    std::unique_ptr<GrapnelCaptureAdapter> m_adapter;
};
