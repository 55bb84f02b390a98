#pragma once
// The server module of the view control library (Tessarin3): its class factory
// and registration entries for ControlHost and the workstation.

#include "viewer/controls/CTessarinCtrl.h"
