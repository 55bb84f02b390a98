/*
 * Builds the library's server module once, on first call (a function-local static), from the type
 * library and two control classes with their class GUIDs, ProgIDs and display names. Every later
 * call returns that same object.
 */
#include "capture/shell/NimbrelModule.h"

#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"

platform::ServerModule& NimbrelModule()
{
    using platform::Guid;
    static platform::ServerModule module(
        {"NIMBREL", "NIMBRELLib", Guid::FromString("{5BAC5643-51AD-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CVEDEZEdadUdezaCtrl>(Guid::FromString("{5BAC5646-51AD-11D4-8649-00E098035869}"),
                                                         "NIMBREL.VEDEZEdadUdezaCtrl.1",
                                                         QString::fromUtf8("DICOM 文件转换对象")),
         platform::ControlClass::Of<CZAZOZOzovovOvoreCtrl>(Guid::FromString("{5BAC564E-51AD-11D4-8649-00E098035869}"),
                                                           "NIMBREL.ZAZOZOzovovOvoreCtrl.1",
                                                           QString::fromUtf8("DICOM 采集控制管理员"))});
    return module;
}
