#include "capture/tools/GrapnelPanels.h"

#include "capture/tools/CGrapnelCtrl.h"

namespace grapnel {

ICapturePanel* MakeStandardPanel(CGrapnelCtrl& /*control*/, const QString& /*device*/)
{
    return nullptr;
}

}  // namespace grapnel
