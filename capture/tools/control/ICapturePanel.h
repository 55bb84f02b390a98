#pragma once
// What the capture control needs of its panel (general, DSA or playback): the
// panel's widget, its camera (code 0 of the capture notice) and the other notice
// codes, delivered as calls on the UI thread ("sent" = direct, "posted" = queued
// by the control). A panel ignores the codes it has no use for.

#include "capture/tools/control/CaptureCodes.h"

#include <cstdint>

class QWidget;
class ICameraShell;

namespace grapnel {

class ICapturePanel {
public:
    virtual ~ICapturePanel() = default;
    virtual QWidget* Widget() = 0;
    // Code 0: the panel's camera shell, or null.
    virtual ICameraShell* Camera() = 0;
    // Codes 1 and 3-7; for code 4 arg is the CapturedFrame* of the series, or 0.
    virtual void Notify(CaptureNotify code, std::intptr_t arg) = 0;
    // The panel is about to go: it stops its timers and device, writes its settings
    // and ignores everything from now on. The control then deletes it (later, when
    // the call may come from inside one of the panel's own handlers).
    virtual void Retire() = 0;
    // Called after Retire: while one of the panel's modal dialogs runs, the panel
    // closes it and deletes itself once that dialog's loop has returned (true);
    // otherwise (false) the control deletes it.
    virtual bool DeleteAfterModals() { return false; }
};

}  // namespace grapnel
