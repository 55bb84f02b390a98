#pragma once
// The panels' world for tests: workstation state, recording doubles of the main
// window's face, the panel face, the palette, the link, the record, report format,
// view control, thumbnail strip and capture control; the real study tabs and page
// strip (Tambour) behind their adapters.

#include "workstation/core/HostedControls.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/panels/PageStripAdapter.h"
#include "workstation/panels/StudyTabsAdapter.h"
#include "workstation/panels/testing/RecordingPanelFace.h"
#include "workstation/panels/testing/RecordingPanelLink.h"
#include "workstation/panels/testing/RecordingToolPalette.h"
#include "workstation/testing/RecordingCaptureControl.h"
#include "workstation/testing/RecordingMainWindowFace.h"
#include "workstation/testing/RecordingRecordControl.h"
#include "workstation/testing/RecordingReportFormatControl.h"
#include "workstation/testing/RecordingThumbnailStrip.h"
#include "workstation/testing/RecordingViewerControl.h"

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

struct PanelFixture {
    PanelFixture()
    {
        state.LocalLinkTitle = QStringLiteral("local::ws");
        state.ReportLinkTitle = QStringLiteral("report::ws");
        state.LoginDevice = QStringLiteral("CT");
        studyCtrl.resize(700, 48);
        pageCtrl.resize(40, 480);
        controls.record = &record;
        controls.reportFormat = &format;
        controls.viewer = &viewer;
        controls.thumbnails = &thumbnails;
        controls.studyTabs = &studyTabs;
        controls.imagePages = &imagePages;
        controls.capture = &capture;
    }

    WorkstationState state;
    RecordingMainWindowFace face;
    RecordingPanelFace panel;
    RecordingToolPalette palette{state};
    RecordingPanelLink link;
    RecordingRecordControl record;
    RecordingReportFormatControl format;
    RecordingViewerControl viewer;
    RecordingThumbnailStrip thumbnails;
    RecordingCaptureControl capture;
    CStudyPageLableCtrl studyCtrl;
    CPageLableCtrl pageCtrl;
    StudyTabsAdapter studyTabs{studyCtrl};
    PageStripAdapter imagePages{pageCtrl};
    HostedControls controls;
};
