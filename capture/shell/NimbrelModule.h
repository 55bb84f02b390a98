#pragma once
// The Nimbrel control library's server entry points: the file shell
// ("NIMBREL.VEDEZEdadUdezaCtrl.1") and the camera shell
// ("NIMBREL.ZAZOZOzovovOvoreCtrl.1") in type library NIMBRELLib.
#include "platform/automation/ServerModule.h"

platform::ServerModule& NimbrelModule();
