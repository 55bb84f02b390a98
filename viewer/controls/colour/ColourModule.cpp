/*
 * Registers the two colour controls under one server module, which is built on the first call and
 * returned by reference after that.
 */
#include "viewer/controls/colour/ColourModule.h"

#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"

platform::ServerModule& TessarinColourModule()
{
    using platform::Guid;
    // The function-local static is built once. Each control class pairs a CLSID and ProgId from
    // the header with a display name.
    static platform::ServerModule module(
        {"TESSARIN3", "TESSARIN3Lib", Guid::FromString("{3B321CC3-4A86-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CFColorTableCtrl>(Guid::FromString(colour::kTableClsid), colour::kTableProgId,
                                                      QStringLiteral("显示伪彩表")),
         platform::ControlClass::Of<CFColorControlCtrl>(Guid::FromString(colour::kControlClsid),
                                                        colour::kControlProgId, QStringLiteral("控制伪彩表"))});
    return module;
}
