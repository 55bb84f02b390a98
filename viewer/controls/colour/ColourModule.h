#pragma once
// The server module of the colour-table controls of the image-viewing library:
// FColorTable ("PELLUCOR.FColorTableCtrl.1") and FColorControl
// ("PELLUCOR.FColorControlCtrl.1") in type library TESSARIN3Lib.

#include "platform/automation/ServerModule.h"

namespace colour {
inline const char* const kTableClsid = "{4C263148-6EBE-11D4-8649-00E098035869}";
inline const char* const kTableProgId = "PELLUCOR.FColorTableCtrl.1";
inline const char* const kControlClsid = "{4C26314C-6EBE-11D4-8649-00E098035869}";
inline const char* const kControlProgId = "PELLUCOR.FColorControlCtrl.1";
}  // namespace colour

platform::ServerModule& TessarinColourModule();
