#pragma once
// The report document library's server entry points: ReportFormat and
// ReportContent ("FOLIUM.ReportFormatCtrl.1", "FOLIUM.ReportContentCtrl.1").

#include "common/report_controls/IFoliumFormatCtrl.h"
#include "outside/report_controls/folium/CReportContentCtrl.h"
#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "platform/automation/ServerModule.h"

// FoliumModule() is declared with the controls' interfaces (IFoliumFormatCtrl.h).
