/*
 * Builds the server module that registers the report format and report content control classes,
 * each with its class identifier, program id and display name.
 */
#include "outside/report_controls/folium/FoliumModule.h"

platform::ServerModule& FoliumModule()
{
    // A function-local static, built on the first call and then shared.
    static platform::ServerModule module(
        {"FOLIUM", "FOLIUMLib", platform::Guid::FromString("{6F1C2A50-5B7E-4C1D-9A2E-3D4B5C6E7F02}"),
         "1.0"},
        {platform::ControlClass::Of<CReportFormatCtrl>(
             platform::Guid::FromString("{6F1C2A51-5B7E-4C1D-9A2E-3D4B5C6E7F02}"),
             "FOLIUM.ReportFormatCtrl.1", "Report Format Control"),
         platform::ControlClass::Of<CReportContentCtrl>(
             platform::Guid::FromString("{6F1C2A52-5B7E-4C1D-9A2E-3D4B5C6E7F02}"),
             "FOLIUM.ReportContentCtrl.1", "Report Content Control")});
    return module;
}
