/*
 * Passes each IPaletteViewer call unchanged to the CTessarinCtrl it holds by reference and returns
 * the control's answer.
 */
#include "workstation/palette/TessarinPaletteViewer.h"

#include "viewer/controls/CTessarinCtrl.h"

std::int32_t TessarinPaletteViewer::GetInfo(std::int32_t hd, std::int32_t index) { return m_ctrl.GetInfo(hd, index); }
std::int32_t TessarinPaletteViewer::CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam)
{
    return m_ctrl.CallAPI(message, wParam, lParam);
}
// The packing is the control's own; the palette logic only hands the result on.
std::int32_t TessarinPaletteViewer::MakeLong(std::int32_t width, std::int32_t level)
{
    return m_ctrl.MakeLong(width, level);
}
bool TessarinPaletteViewer::SetPalette(std::int32_t hd) { return m_ctrl.SetPalette(hd); }
bool TessarinPaletteViewer::SetView(std::int32_t cols, std::int32_t rows) { return m_ctrl.SetView(cols, rows); }
bool TessarinPaletteViewer::EvenPicture(std::int32_t flags) { return m_ctrl.EvenPicture(flags); }
bool TessarinPaletteViewer::DeleteSelect() { return m_ctrl.DeleteSelect(); }
