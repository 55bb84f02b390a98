/*
 * Gives access to the single server module that registers the histogram view and the file-view
 * control. Each is registered with its class id, programmatic id and display name under the
 * TESSARIN3Lib type library.
 */
#include "viewer/controls/histogram/HistogramModule.h"

#include "viewer/controls/histogram/CFileViewForDICOMCtrl.h"
#include "viewer/controls/histogram/CHistogramViewCtrl.h"

platform::ServerModule& TessarinHistogramModule()
{
    using platform::Guid;
    // A function-local static: the module is constructed on the first call, and every call returns
    // that same object.
    static platform::ServerModule module(
        {"TESSARIN3", "TESSARIN3Lib", Guid::FromString("{3B321CC3-4A86-11D4-8649-00E098035869}"), "1.0"},
        {platform::ControlClass::Of<CHistogramViewCtrl>(Guid::FromString(histogram::kHistogramClsid),
                                                        histogram::kHistogramProgId, QStringLiteral("显示直方图")),
         platform::ControlClass::Of<CFileViewForDICOMCtrl>(Guid::FromString(histogram::kFileViewClsid),
                                                           histogram::kFileViewProgId, QStringLiteral("文件观察控件"))});
    return module;
}
