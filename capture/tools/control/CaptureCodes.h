#pragma once
// The capture library's codes: WM_CAPTURE_NOTIFY codes between the capture control
// and its panel, the CaptureCommand codes of PassCommand and the CaptureParamCode
// codes of the EvenParam event that are not record fields. Constants only.

namespace grapnel {

// Codes of the capture control's notice to its panel (window message 0xDC4).
enum class CaptureNotify : int {
    CameraReference = 0,  // sent: the panel hands out its camera
    Progress = 1,         // sent: (totle << 16) | pos
    DeviceBound = 2,      // panel to itself, posted: CallAPI(0, 0, 0)
    StudyStarted = 3,     // posted after a new study: CallAPI(1, 0, 0)
    ShowSeries = 4,       // sent: the frame chain of a series, or none
    Busy = 5,             // posted when enableflags is written: 0 clears busy
    ChangeMode = 6,       // flags: patient list / examination buttons, then EmptyCapture
    Stamp = 7,            // posted by SaveStudy
    StampFinished = 10,   // panel to itself: SaveOK
};
inline constexpr unsigned kCaptureNotifyMessage = 0xDC4;

// PassCommand codes that are not record fields.
inline constexpr long kCommandIgnoredField41 = 2491;
inline constexpr long kCommandNewStudy = 2499;

// EvenParam codes that are not fields of the study record.
namespace ParamCode {
inline constexpr long kStudyDate = 26;
inline constexpr long kPerformer = 29;
inline constexpr long kSeriesUidInList = 1024;
inline constexpr long kSeriesUid = 1500;
inline constexpr long kSeriesDate = 1501;
inline constexpr long kSeriesDescription = 1502;
inline constexpr long kSeriesTransferSyntax = 1503;
inline constexpr long kSeriesNumber = 1504;
inline constexpr long kInstanceCounter = 1505;
inline constexpr long kFileStudyUid = 1514;
inline constexpr long kSavedExamNumber = 1515;
inline constexpr long kSavedStudyUid = 1516;
inline constexpr long kSavedStudyId = 1517;
inline constexpr long kSavedPerformer = 1518;
}  // namespace ParamCode

// CallAPI indexes the panels raise.
namespace CallApi {
inline constexpr long kPatientList = 0;
inline constexpr long kExamSheet = 1;
inline constexpr long kStamping = 3;
}  // namespace CallApi

}  // namespace grapnel
