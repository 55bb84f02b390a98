#pragma once
// The view control Tessarin1 as the tool palette, the layout chooser and the
// delete dialog call it: state queries, CallAPI operations, the preset word, the
// display palette, the screen layout, the image walk and the marked images'
// deletion. UI thread only; failures are the control's FALSE / -1 results.

#include <cstdint>

class IPaletteViewer {
public:
    virtual ~IPaletteViewer() = default;
    virtual std::int32_t GetInfo(std::int32_t hd, std::int32_t index) = 0;
    virtual std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) = 0;
    // Low word the width, high word the level.
    virtual std::int32_t MakeLong(std::int32_t width, std::int32_t level) = 0;
    // hd: a PaletteEntries handle of a colour bar.
    virtual bool SetPalette(std::int32_t hd) = 0;
    virtual bool SetView(std::int32_t cols, std::int32_t rows) = 0;
    virtual bool EvenPicture(std::int32_t flags) = 0;
    virtual bool DeleteSelect() = 0;
};
