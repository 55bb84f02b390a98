#pragma once
// A thumbnail strip for tests: logs every call.

#include "workstation/controls/IThumbnailStrip.h"
#include "workstation/testing/CallLog.h"

class RecordingThumbnailStrip : public IThumbnailStrip, public CallLog {
public:
    bool SetIcon(std::int32_t hd, std::int32_t series) override { Add("SetIcon", hd, series); return true; }
    bool SetPos(std::int32_t pos) override { Add("SetPos", pos); return true; }
    std::int32_t GetIcon(std::int32_t select) override { Add("GetIcon", select); return 0; }
    std::int32_t IconSum() const override { return 0; }
    void SetSelTotle(std::int32_t perPage) override { Add("SetSelTotle", perPage); }
};
