#pragma once
// The real view control (Tessarin3's CTessarinCtrl) behind the palette's
// IPaletteViewer. The control is not owned. UI thread only.

#include "workstation/palette/IPaletteViewer.h"

class CTessarinCtrl;

class TessarinPaletteViewer : public IPaletteViewer {
public:
    explicit TessarinPaletteViewer(CTessarinCtrl& ctrl) : m_ctrl(ctrl) {}
    std::int32_t GetInfo(std::int32_t hd, std::int32_t index) override;
    std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) override;
    std::int32_t MakeLong(std::int32_t width, std::int32_t level) override;
    bool SetPalette(std::int32_t hd) override;
    bool SetView(std::int32_t cols, std::int32_t rows) override;
    bool EvenPicture(std::int32_t flags) override;
    bool DeleteSelect() override;

private:
    CTessarinCtrl& m_ctrl;
};
