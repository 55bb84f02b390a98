/*
 * Builds a MainWindowLogic over a real link control, a recording window face and recording doubles
 * of the hosted controls, with a temporary folder set as the program folder. Message boxes are
 * recorded for as long as scopedBoxes lives. The constructor sets the program folder before
 * creating the logic, and the destructor destroys the logic before clearing the folder. The logic
 * is given addresses of the fixture's own members, so they must outlive it.
 */
#pragma once
// The main window's logic over a real message-link control, a recording face and
// recording doubles of every hosted control, for the tests of its handlers.

#include "workstation/core/MainWindowLogic.h"
#include "workstation/testing/RecordingCaptureControl.h"
#include "workstation/testing/RecordingInputMethodControl.h"
#include "workstation/testing/RecordingMainWindowFace.h"
#include "workstation/testing/RecordingPageStrip.h"
#include "workstation/testing/RecordingRecordControl.h"
#include "workstation/testing/RecordingReportContentControl.h"
#include "workstation/testing/RecordingReportFormatControl.h"
#include "workstation/testing/RecordingSendHostLists.h"
#include "workstation/testing/RecordingStudyTabs.h"
#include "workstation/testing/RecordingThumbnailStrip.h"
#include "workstation/testing/RecordingViewerControl.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QTemporaryDir>

#include <memory>

struct WorkstationFixture {
    WorkstationFixture()
    {
        platform::SetProgramFolder(std::filesystem::path(programFolder.path().toStdString()));
        logic = std::make_unique<MainWindowLogic>(state, link, face, Controls());
    }
    ~WorkstationFixture()
    {
        // Reset first, so the logic is gone while the program folder is still set and before the
        // members it points at are destroyed.
        logic.reset();
        platform::SetProgramFolder(std::nullopt);
    }

    // Each pointer goes to a member double; imagePages and reportPages are separate instances of
    // the same type.
    HostedControls Controls()
    {
        HostedControls c;
        c.record = &record;
        c.reportFormat = &reportFormat;
        c.reportContent = &reportContent;
        c.inputMethod = &inputMethod;
        c.viewer = &viewer;
        c.thumbnails = &thumbnails;
        c.studyTabs = &studyTabs;
        c.imagePages = &imagePages;
        c.reportPages = &reportPages;
        c.capture = &capture;
        return c;
    }

    QTemporaryDir programFolder;
    platform::RecordingMessageBox boxes;
    // Declared after boxes, so it is built after it and destroyed before it.
    platform::ScopedMessageBox scopedBoxes{boxes};
    WorkstationState state;
    CCorvinaCtrl link;
    RecordingMainWindowFace face;
    RecordingRecordControl record;
    RecordingReportFormatControl reportFormat;
    RecordingReportContentControl reportContent;
    RecordingInputMethodControl inputMethod;
    RecordingViewerControl viewer;
    RecordingThumbnailStrip thumbnails;
    RecordingStudyTabs studyTabs;
    RecordingPageStrip imagePages;
    RecordingPageStrip reportPages;
    RecordingCaptureControl capture;
    RecordingSendHostLists sendHosts;
    std::unique_ptr<MainWindowLogic> logic;
};
