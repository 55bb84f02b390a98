#pragma once
// The server module of the histogram and file-view controls of the image-viewing
// library: HistogramView ("HISTOGRAMVIEW.HistogramViewCtrl.1") and
// FileViewForDICOM ("TESSARIN3.FileViewForDICOMCtrl.1") in type library TESSARIN3Lib.

#include "platform/automation/ServerModule.h"

namespace histogram {
inline const char* const kHistogramClsid = "{8D40B876-6E93-4192-A8B4-5D67A0E8D9D0}";
inline const char* const kHistogramProgId = "HISTOGRAMVIEW.HistogramViewCtrl.1";
inline const char* const kFileViewClsid = "{3B321CCE-4A86-11D4-8649-00E098035869}";
inline const char* const kFileViewProgId = "TESSARIN3.FileViewForDICOMCtrl.1";
}  // namespace histogram

platform::ServerModule& TessarinHistogramModule();
