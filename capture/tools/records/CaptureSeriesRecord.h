#pragma once
// One captured series: its DICOM fields (texts cut to their record widths) and
// the chain of its saved frames, which it owns (the head is the newest frame).
// UI thread only.

#include "capture/tools/records/CapturedFrame.h"

#include <QtCore/QString>

namespace grapnel {

struct CaptureSeriesRecord {
    CaptureSeriesRecord() = default;
    ~CaptureSeriesRecord() { CapturedFrame::DestroyChain(firstFrame); }
    CaptureSeriesRecord(const CaptureSeriesRecord&) = delete;
    CaptureSeriesRecord& operator=(const CaptureSeriesRecord&) = delete;

    CapturedFrame* firstFrame = nullptr;  // owned chain
    QString seriesDate;                   // 24
    QString seriesTime;                   // 24
    QString seriesUid;                    // 65
    QString transferSyntax;               // 65
    QString instanceCounter = "0";        // 65, decimal
    QString seriesNumber;                 // 65, decimal
    QString description;                  // 4096
};

}  // namespace grapnel
