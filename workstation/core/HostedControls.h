#pragma once
// The controls the main window hosts, as the narrow interfaces its logic calls.
// Not owned here; each pointer outlives the logic. sendHosts is null while the send
// dialog is not loaded.

class ILarderCtrl;
class IReportFormatControl;
class IReportContentControl;
class IInputMethodControl;
class IViewerControl;
class IThumbnailStrip;
class IStudyTabs;
class IPageStrip;
class ICaptureControl;
class ISendHostLists;

struct HostedControls {
    ILarderCtrl* record = nullptr;          // Larder1
    IReportFormatControl* reportFormat = nullptr;  // ReportFormat1
    IReportContentControl* reportContent = nullptr;  // ReportContent1
    IInputMethodControl* inputMethod = nullptr;
    IViewerControl* viewer = nullptr;          // Tessarin1
    IThumbnailStrip* thumbnails = nullptr;     // DisplayIcon
    IStudyTabs* studyTabs = nullptr;           // StudyPage
    IPageStrip* imagePages = nullptr;          // PageLable1
    IPageStrip* reportPages = nullptr;         // PageLable2
    ICaptureControl* capture = nullptr;        // Grapnel1
    ISendHostLists* sendHosts = nullptr;       // the send dialog's host lists
};
