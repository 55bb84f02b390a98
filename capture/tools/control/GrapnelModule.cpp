/*
 * Describes the control library as one server module holding the capture control class, then
 * registers or unregisters it in a settings store together with the extra class values and the
 * property page's own class key.
 */
#include "capture/tools/control/GrapnelModule.h"

#include "capture/tools/control/CGrapnelCtrl.h"
#include "platform/settings/SettingsStore.h"

#include <string>

// The module is a function-local static, built on the first call and shared by registration and
// unregistration.
platform::ServerModule& GrapnelModule()
{
    using platform::Guid;
    static platform::ServerModule module(
        {"GRAPNEL", "GRAPNELLib", Guid::FromString(grapnel::kTypeLibrary), "1.0"},
        {platform::ControlClass::Of<grapnel::CGrapnelCtrl>(Guid::FromString(grapnel::kGrapnelClsid),
                                                           grapnel::kGrapnelProgId,
                                                           QStringLiteral("RUZevad Control"))});
    return module;
}

namespace {
// Joins the class registry path with a braced class id string.
std::string ClassKey(const char* clsid) { return std::string("Software\\Classes\\CLSID\\") + clsid; }
}  // namespace

platform::Status RegisterGrapnel(platform::SettingsStore& store)
{
    platform::Status s = GrapnelModule().RegisterServer(store);
    const std::string key = ClassKey(grapnel::kGrapnelClsid);
    // Each write runs only while every earlier step succeeded, so s ends holding the first
    // failure.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"ThreadingModel", "Apartment"},
                                      {"MiscStatus", std::to_string(grapnel::kMiscStatus)},
                                      {"PropertyPage", grapnel::kGrapnelPropPage}}) {
        if (s.ok())
            s = store.WriteString(key, name, value);
    }
    const std::string page = ClassKey(grapnel::kGrapnelPropPage);
    if (s.ok())
        s = store.WriteString(page, "ProgID", grapnel::kGrapnelPropPageProgId);
    if (s.ok())
        s = store.WriteString(page, "TypeName", "RUZevad Property Page");
    if (s.ok())
        s = store.WriteString(page, "Server", "GRAPNEL");
    return s;
}

platform::Status UnregisterGrapnel(platform::SettingsStore& store)
{
    // The page key is deleted even when the module's unregistration failed; that earlier failure
    // is reported in place of the delete's result.
    platform::Status first = GrapnelModule().UnregisterServer(store);
    platform::Status s = store.DeleteKey(ClassKey(grapnel::kGrapnelPropPage));
    return first.ok() ? s : first;
}
