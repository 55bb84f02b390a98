#pragma once
// The server module of the print page control of the image-viewing library:
// PrintPageView ("PRINTPAGEVIEW.PrintPageViewCtrl.1") in type library TESSARIN3Lib.

#include "platform/automation/ServerModule.h"

namespace print_page {
inline const char* const kClsid = "{7254EF0B-3ADD-4840-B1BE-511EF69DE94F}";
inline const char* const kProgId = "PRINTPAGEVIEW.PrintPageViewCtrl.1";
}  // namespace print_page

platform::ServerModule& TessarinPrintModule();
