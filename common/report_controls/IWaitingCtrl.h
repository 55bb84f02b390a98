#pragma once
// The animated wait control Waiting of the library Tolvane as every host sees it:
// the interface the control publishes beside its automation interface, its ProgID
// and the library's server module. Two calls without arguments start and stop
// its animation; both may be called any number of times. No events. UI thread
// only; never fails.

#include "platform/automation/IDispatchObject.h"
#include "platform/automation/ServerModule.h"

inline constexpr char16_t kWaitingProgId[] = u"TOLVANE.Waiting.1";

class IWaitingCtrl {
public:
    virtual ~IWaitingCtrl() = default;

    // The control's automation object: its window.
    virtual platform::IDispatchObject& Automation() = 0;

    virtual void StartWait() = 0;  // DISPID 1
    virtual void StopWait() = 0;   // DISPID 2
};

// The library's server module ("TOLVANE.Waiting.1").
platform::ServerModule& TolvaneModule();
