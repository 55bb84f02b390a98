/*
 * Plays the view control in palette tests: each call but MakeLong is logged, GetInfo answers from
 * `info` keyed by handle and index, and DeleteSelect runs `onDeleteSelect`.
 */
#pragma once
// A view control for the palette's tests: logs every call and answers GetInfo
// from a table the test fills (unset entries give -1); MakeLong packs as the
// control does.

#include "workstation/palette/IPaletteViewer.h"
#include "workstation/testing/CallLog.h"

#include <functional>
#include <map>
#include <utility>

class RecordingPaletteViewer : public IPaletteViewer, public CallLog {
public:
    std::int32_t GetInfo(std::int32_t hd, std::int32_t index) override
    {
        Add("GetInfo", hd, index);
        const auto it = info.find({hd, index});
        // With an empty table, GetInfo(0, 12) gives -1, so SetupButtonStatus treats the viewer as
        // holding no study.
        return it == info.end() ? -1 : it->second;
    }
    std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) override
    {
        Add("CallAPI", message, wParam, lParam);
        // CallAPI always answers 1.
        return 1;
    }
    std::int32_t MakeLong(std::int32_t width, std::int32_t level) override
    {
        // Level goes to the high 16 bits and the low 16 bits of width to the low ones; e.g. width
        // 400, level 40 gives 2621840.
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(level) << 16) |
                                         (static_cast<std::uint32_t>(width) & 0xFFFFu));
    }
    bool SetPalette(std::int32_t hd) override { Add("SetPalette", hd); return true; }
    bool SetView(std::int32_t cols, std::int32_t rows) override { Add("SetView", cols, rows); return true; }
    bool EvenPicture(std::int32_t flags) override { Add("EvenPicture", flags); return true; }
    bool DeleteSelect() override
    {
        Add("DeleteSelect");
        // The hook runs after the call is logged, so the log shows DeleteSelect before anything
        // the hook does.
        if (onDeleteSelect)
            onDeleteSelect();
        return true;
    }

    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> info;
    std::function<void()> onDeleteSelect;
};
