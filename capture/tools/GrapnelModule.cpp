/*
 * Builds the server module once, on first call, describing the type library and its single
 * registered control class, CGrapnelCtrl, with prog ID and display name.
 */
#include "capture/tools/GrapnelModule.h"

#include "capture/tools/CGrapnelCtrl.h"

platform::ServerModule& GrapnelModule()
{
    using platform::Guid;
    static platform::ServerModule module(
        {"GRAPNEL", "GRAPNELLib", Guid::FromString("{F0CBE58F-7212-4A37-82A1-255F7511AE07}"), "1.0"},
        {platform::ControlClass::Of<grapnel::CGrapnelCtrl>(Guid::FromString("{105235B9-E93D-412B-80F3-270092E747E0}"),
                                                           "GRAPNEL.GrapnelCtrl.1",
                                                           QStringLiteral("RUZevad Control"))});
    return module;
}
