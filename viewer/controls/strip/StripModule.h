#pragma once
// The server module of the thumbnail strip of the image-viewing library:
// DisplayIcon ("TESSARIN3.DisplayIconCtrl.1") in type library TESSARIN3Lib.

#include "platform/automation/ServerModule.h"

namespace strip {
inline const char* const kDisplayIconClsid = "{3B321CCA-4A86-11D4-8649-00E098035869}";
inline const char* const kDisplayIconProgId = "TESSARIN3.DisplayIconCtrl.1";
}  // namespace strip

platform::ServerModule& TessarinStripModule();
