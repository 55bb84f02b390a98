#pragma once
// The Grapnel control library's server entry points: the capture control
// ("GRAPNEL.GrapnelCtrl.1") in type library GRAPNELLib, and the extra class entries
// its registration writes (status flags, apartment threading, property page).

#include "platform/automation/ServerModule.h"

namespace platform {
class SettingsStore;
}

namespace grapnel {
inline constexpr const char* kTypeLibrary = "{F0CBE58F-7212-4A37-82A1-255F7511AE07}";
inline constexpr const char* kGrapnelClsid = "{105235B9-E93D-412B-80F3-270092E747E0}";
inline constexpr const char* kGrapnelProgId = "GRAPNEL.GrapnelCtrl.1";
inline constexpr const char* kDispatchInterface = "{04A5F032-0406-4766-9536-6471103C115E}";
inline constexpr const char* kEventInterface = "{D79E34EC-C7EC-4ADE-9AFE-BE1CFDEFA724}";
inline constexpr const char* kGrapnelPropPage = "{709B59F2-414A-4511-9927-C33A95940AC9}";
inline constexpr const char* kGrapnelPropPageProgId = "GRAPNEL.GrapnelPropPage.1";
// Recompose on resize, cannot link inside, inside-out, activate when visible,
// set client site first.
inline constexpr unsigned kMiscStatus = 0x20191;
}  // namespace grapnel

platform::ServerModule& GrapnelModule();

// The module's entries plus status flags, threading model and the property page.
platform::Status RegisterGrapnel(platform::SettingsStore& store);
platform::Status UnregisterGrapnel(platform::SettingsStore& store);
