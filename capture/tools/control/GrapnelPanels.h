#pragma once
// The capture control's standard panel choice: the playback panel for the empty
// device name, the DSA panel for "XRA" (exactly), the general panel otherwise.

#include "capture/tools/control/ICapturePanel.h"

#include <QtCore/QString>

namespace grapnel {

class CGrapnelCtrl;

ICapturePanel* MakeStandardPanel(CGrapnelCtrl& control, const QString& device);

}  // namespace grapnel
