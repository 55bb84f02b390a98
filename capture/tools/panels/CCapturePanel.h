#pragma once
// The general capture panel (dialog 201): continuous and single-frame capture from
// the camera shell's device, a monitor (live picture by timer or through the card),
// cine playback of the frame store or browsing it frame by frame, and everything
// CapturePanelBase shares with the DSA panel. Made by the capture control for any
// device name but "" and "XRA"; a child of the control; UI thread only.

#include "capture/tools/panels/CapturePanelBase.h"

namespace grapnel {

class CCapturePanel : public CapturePanelBase {
public:
    explicit CCapturePanel(CGrapnelCtrl* control, QWidget* parent);

    void StartCapture() override;
    void SetBusy(bool busy) override;
    void StartCine() override;
    void StopCine() override;
    bool CinePlaying() const { return (m_settings.At(CaptureSettings::kMode) & kCinePlaying) != 0; }
    // Box 1030 (and at creation).
    void ApplyMonitor();
    void SetMonitor(bool on);
    bool MonitorOn() const { return (m_settings.At(CaptureSettings::kMode) & kMonitorOn) != 0; }
    void OpenSettings() override;
    void SpinPeriod(int step);  // spin 1039: -1 line up, +1 line down
    int CinePeriod() const;     // edit 1038, at least 1 ms
    int Position() const { return m_position; }
    void OnTimer0() override;

protected:
    std::size_t PaletteSlot(int mode) const override { return CaptureSettings::PaletteSlot(mode); }
    int ModeCount() const override { return 2; }
    bool BusyAroundWork() const override { return true; }

private:
    bool ThroughCard() const { return (m_settings.At(CaptureSettings::kMode) & kMonitorCard) != 0; }
};

}  // namespace grapnel
