#pragma once
// The input method Plinthos1 of the library Plinthos as every host sees it: the
// interface the control publishes beside its automation interface, its event
// DISPIDs, its ProgID and the library's server module. A host registers the text
// box to serve (WindowHandles.h) and passes keys as Windows key codes
// (WindowsKeys.h); WordChosen and InputDone are raised inside HandleKey and come
// through Automation(). Owner (UI) thread only; failures are FALSE results.

#include "platform/automation/IDispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QString>

#include <cstdint>

inline constexpr char16_t kPlinthosProgId[] = u"PLINTHOS.PlinthosCtrl.1";

class IPlinthosCtrl {
public:
    enum Event : platform::DispId { kWordChosen = 1, kInputDone = 2 };

    virtual ~IPlinthosCtrl() = default;

    // The control's automation object: its events and its window.
    virtual platform::IDispatchObject& Automation() = 0;

    // DISPID 1: the code dictionary and the association dictionary (a file read
    // before and unchanged since is not read again). FALSE when either is refused;
    // the dictionaries in use then stay.
    virtual bool LoadDictionary(const QString& title, const QString& dictionaryPath,
                                const QString& associationPath) = 0;
    // DISPID 2: the text box to serve, a handle from RegisterWindowHandle; FALSE
    // for a handle that names no live widget. A new box drops an open composition.
    // 0 serves the control's own window (a host without text boxes, the control
    // host): words then reach the host through WordChosen only.
    virtual bool AttachWindow(std::int32_t window) = 0;
    // DISPID 3: TRUE when the key was taken for the composition; FALSE while no
    // box is attached or no dictionary is loaded.
    virtual bool HandleKey(std::int32_t key) = 0;
    // DISPID 4: stops serving; the composition and the candidate window go.
    virtual void Detach() = 0;
};

// The library's server module ("PLINTHOS.PlinthosCtrl.1").
platform::ServerModule& PlinthosModule();
