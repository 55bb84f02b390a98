/*
 * Builds, on the first call, the one process-wide server module that registers the print page
 * control class under its type library and identifiers, and returns it on every call.
 */
#include "viewer/controls/print/PrintModule.h"

#include "viewer/controls/print/CPrintPageViewCtrl.h"

platform::ServerModule& TessarinPrintModule()
{
    using platform::Guid;
    static platform::ServerModule module(
        {"TESSARIN3", "TESSARIN3Lib", Guid::FromString("{3B321CC3-4A86-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CPrintPageViewCtrl>(Guid::FromString(print_page::kClsid), print_page::kProgId,
                                                        QStringLiteral("打印页预览 Control"))});
    return module;
}
