/*
 * Builds the panel a capture control shows for a device name, passing the control as both
 * constructor arguments, and makes it visible before handing it back.
 */
#include "capture/tools/control/GrapnelPanels.h"

#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/panels/CDsaCapturePanel.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/panels/CPlaybackPanel.h"

namespace grapnel {

ICapturePanel* MakeStandardPanel(CGrapnelCtrl& control, const QString& device)
{
    ICapturePanel* panel = nullptr;
    // An empty device name selects playback; only the exact name "XRA" selects the DSA capture
    // panel, and any other name selects the standard capture panel.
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
