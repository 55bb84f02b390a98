#pragma once
// The view control library as a host links it: the view control's server module,
// with the display-mode windows made the default screens first, so every view
// control the host creates shows its studies in the screens of modes 0-3.

#include "platform/automation/ServerModule.h"

platform::ServerModule& TessarinScreensModule();
