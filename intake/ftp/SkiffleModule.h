#pragma once
// The FTP control library's server entry points and registration identities.
// Loading it starts libcurl; when that fails the user is told
// "Windows 通信端口初始化失败。" and the control cannot be created.
#include "platform/automation/Guid.h"
#include "platform/automation/ServerModule.h"

namespace skiffle {
inline const char* const kDispatchInterface = "{0D130D5F-AF1D-42D0-8945-1DB2858A182D}";   // _DSkiffle
inline const char* const kEventInterface = "{75C44E08-BFE3-4286-89AF-AF1D85320781}";      // _DSkiffleEvents
inline const char* const kPropertyPage = "{42393391-258C-4481-BD6D-15B06F0479C5}";        // CSkifflePropPage
inline const char* const kPropertyPageProgId = "SKIFFLE.SkifflePropPage.1";
}  // namespace skiffle

platform::ServerModule& SkiffleModule();
