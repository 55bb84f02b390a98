/*
 * Builds, once, the server module that registers the thumbnail strip control under its class ID
 * and ProgID in its type library, and returns that single static instance.
 */
#include "viewer/controls/strip/StripModule.h"

#include "viewer/controls/strip/CDisplayIconCtrl.h"

platform::ServerModule& TessarinStripModule()
{
    using platform::Guid;
    static platform::ServerModule module(
        {"TESSARIN3", "TESSARIN3Lib", Guid::FromString("{3B321CC3-4A86-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CDisplayIconCtrl>(Guid::FromString(strip::kDisplayIconClsid),
                                                      strip::kDisplayIconProgId, QStringLiteral("图标控件"))});
    return module;
}
