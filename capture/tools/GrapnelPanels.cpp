/*
 * Makes and shows the standard capture panel for a device, passing the control as both constructor
 * arguments.
 */
#include "capture/tools/GrapnelPanels.h"

#include "capture/tools/CCapturePanel.h"
#include "capture/tools/CDsaCapturePanel.h"
#include "capture/tools/CGrapnelCtrl.h"
#include "capture/tools/CPlaybackPanel.h"

namespace grapnel {

ICapturePanel* MakeStandardPanel(CGrapnelCtrl& control, const QString& device)
{
    ICapturePanel* panel = nullptr;
    // An empty device gives playback, "XRA" the DSA capture panel, and any other name the plain
    // capture panel.
    if (device.isEmpty())
        panel = new CPlaybackPanel(&control, &control);
    else if (device == QLatin1String("XRA"))
        panel = new CDsaCapturePanel(&control, &control);
    else
        panel = new CCapturePanel(&control, &control);
    panel->Widget()->show();
    return panel;
}

}  // namespace grapnel
