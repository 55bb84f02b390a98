#pragma once
// The DSA capture panel (dialog 102, device "XRA"): continuous, stage, single-frame,
// direct-subtraction and pass-through capture, a cine loop over a frame range
// stepped by the clock on a 10 ms timer (optionally played on the video output),
// and everything CapturePanelBase shares. The delays of stage and subtraction
// captures run on a timer with the event loop alive: the panel stays busy and
// refuses captures meanwhile, and closing cancels them. Child of the capture
// control; UI thread only.

#include "capture/tools/panels/CapturePanelBase.h"

#include <functional>

class QTimer;

namespace grapnel {

class CDsaCapturePanel : public CapturePanelBase {
public:
    using Clock = std::function<std::uint32_t()>;
    explicit CDsaCapturePanel(CGrapnelCtrl* control, QWidget* parent);

    void StartCapture() override;
    void StartCine() override;
    void StopCine() override;
    bool CinePlaying() const { return (m_settings.At(DsaSettings::kMode) & kCinePlaying) != 0; }
    void OnTimer0() override;
    void OpenSettings() override;
    void SpinFirst(int step);
    void SpinLast(int step);
    void SpinPeriod(int step);
    int CinePeriod() const;
    int First() const { return m_first; }
    int Last() const { return m_last; }
    void SetRange(int first, int last);
    int Position() const { return m_position; }
    void SetPosition(int position) { ShowPosition(position); }
    bool Waiting() const { return bool(m_afterDelay); }
    void SetClock(Clock clock) { m_time = std::move(clock); }
    void SelectMode(int mode);  // a mode radio
    void CancelWait();

protected:
    std::size_t PaletteSlot(int mode) const override { return DsaSettings::PaletteSlot(mode); }
    int ModeCount() const override { return 5; }
    bool BusyAroundWork() const override { return false; }
    void OnFrameLoaded() override;
    void OnRetire() override { CancelWait(); }
    void closeEvent(QCloseEvent* event) override;

private:
    void StepCine();
    void CaptureContinuous();
    void CaptureSingle();
    void CaptureStages();
    void CaptureSubtraction();
    void CapturePassThrough();
    void RunStage(int stage, long position);
    void AfterDelay(int seconds, std::function<void()> next);
    void EndStages();  // the ending of a stage run, either way it ran
    void FinishCapture();
    void ShowRange();

    Clock m_time;
    std::uint32_t m_timeBase = 0;
    int m_first = 0, m_last = 0;
    QTimer* m_delay;
    std::function<void()> m_afterDelay;
    class NumericEdit* m_firstEdit = nullptr;
    class NumericEdit* m_lastEdit = nullptr;
};

}  // namespace grapnel
