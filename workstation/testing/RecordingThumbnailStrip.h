/*
 * Stands in for the thumbnail strip in tests. Each change is logged in the inherited CallLog and
 * the selected icon is kept for ImSelect. IconSum always answers 0, GetIcon answers 0 and the
 * other bool methods answer true.
 */
#pragma once
// A thumbnail strip for tests: logs every call.

#include "workstation/controls/IThumbnailStrip.h"
#include "workstation/testing/CallLog.h"

class RecordingThumbnailStrip : public IThumbnailStrip, public CallLog {
public:
    bool SetIcon(std::int32_t hd, std::int32_t series) override { Add("SetIcon", hd, series); return true; }
    bool SetPos(std::int32_t pos) override { Add("SetPos", pos); return true; }
    std::int32_t GetIcon(std::int32_t select) override { Add("GetIcon", select); return 0; }
    // Unlogged and always 0: the strip never holds an icon.
    std::int32_t IconSum() const override { return 0; }
    void SetSelTotle(std::int32_t perPage) override { Add("SetSelTotle", perPage); }
    bool Update(std::int32_t icon) override { Add("Update", icon); return true; }
    bool Update1(std::int32_t hd) override { Add("Update1", hd); return true; }
    // Returns the icon from the last SetImSelect, or 0 before any.
    std::int32_t ImSelect() const override { return m_selected; }
    void SetImSelect(std::int32_t icon) override { Add("SetImSelect", icon); m_selected = icon; }

    std::int32_t m_selected = 0;
};
