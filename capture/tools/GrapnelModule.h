#pragma once
// The Grapnel control library's server entry points: the capture control
// ("GRAPNEL.GrapnelCtrl.1") in type library GRAPNELLib.
#include "platform/automation/ServerModule.h"

platform::ServerModule& GrapnelModule();
