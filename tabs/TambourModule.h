#pragma once
// The Tambour control library's server entry points and registration identities:
// the page tabs ("TAMBOUR.PageLableCtrl.1") and the study tabs
// ("TAMBOUR.StudyPageLableCtrl.1") in type library TAMBOURLib, their interfaces and
// property pages. RegisterTambour writes the module's class entries plus each
// control's toolbox bitmap, threading model, status bits and property page; a
// failed write is a Status (entries written so far stay until unregistering).

#include "platform/automation/ServerModule.h"
#include "platform/core/Status.h"

namespace platform {
class SettingsStore;
}

namespace tambour {
inline constexpr const char* kTypeLibrary = "{191DAE9D-A307-4A6C-B0E0-D7212F0D56CA}";

inline constexpr const char* kPageLableClsid = "{BB8FD617-F54D-423D-9731-E817B7478820}";
inline constexpr const char* kPageLableProgId = "TAMBOUR.PageLableCtrl.1";
inline constexpr const char* kPageLableDispatch = "{9DCB6E02-BF76-4CC9-B5A2-46EF97B05A69}";  // _DPageLable
inline constexpr const char* kPageLableEvents = "{FBA4BC5F-F9A6-4D90-A48E-8ED88928F475}";    // _DPageLableEvents
inline constexpr const char* kPageLablePropPage = "{09215FF9-82C9-4037-A96D-F69778A8AE9D}";  // CPageLablePropPage
inline constexpr const char* kPageLablePropPageProgId = "TAMBOUR.PageLablePropPage.1";

inline constexpr const char* kStudyPageLableClsid = "{37E04198-2FD6-4D86-AF8C-DBE78DBE72CE}";
inline constexpr const char* kStudyPageLableProgId = "TAMBOUR.StudyPageLableCtrl.1";
inline constexpr const char* kStudyPageLableDispatch = "{688B2752-FD01-4637-AC99-F7CD7F33EAD7}";  // _DStudyPageLable
inline constexpr const char* kStudyPageLableEvents = "{CBC331B4-E8AD-4B63-9EA3-51E3455E832A}";    // _DStudyPageLableEvents
inline constexpr const char* kStudyPropPage = "{F910FEE7-3886-469E-BB56-F66AC2E97B8A}";  // CStudyPageLablePropPage
inline constexpr const char* kStudyPropPageProgId = "TAMBOUR.STUDYPropPage.1";

// Control status bits: activate when visible, set client site first, inside-out,
// cannot link inside, recompose on resize.
inline constexpr unsigned kMiscStatus = 0x100 | 0x20000 | 0x80 | 0x10 | 0x1;
}  // namespace tambour

platform::ServerModule& TambourModule();

platform::Status RegisterTambour(platform::SettingsStore& store);
platform::Status UnregisterTambour(platform::SettingsStore& store);
