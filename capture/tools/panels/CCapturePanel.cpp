/*
 * The general capture panel on CapturePanelBase with CaptureSettings: two capture modes, a monitor
 * and cine playback. The mode word in the settings holds the monitor, card, cine and reverse bits,
 * and the buttons are kept in step with it. Timer slot 0 serves either the 40 ms live grab of the
 * monitor or cine playback at the typed period, so starting one first stops the other. A capture
 * stops cine, marks the panel busy, grabs, and then plays the new frames back unless the monitor
 * is on.
 */
#include "capture/tools/panels/CCapturePanel.h"

#include "capture/shell/ICameraShell.h"
#include "capture/tools/dialogs/CContinuousDlg.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/dialogs/CSingleFrameDlg.h"
#include "capture/tools/clocks/CaptureClock.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/dialogs/DialogParts.h"
#include "capture/tools/dialogs/NumericEdit.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>

namespace grapnel {

namespace {
// 40 ms gives about 25 live pictures a second.
constexpr int kMonitorPeriodMs = 40;
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

CCapturePanel::CCapturePanel(CGrapnelCtrl* control, QWidget* parent)
    : CapturePanelBase(control, CaptureSettings::Make(), QSize(800, 600), parent)
{
    setObjectName("201");
    Place(m_cameraWindow, QRect(4, 4, 560, 420));
    Place(m_strip, QRect(4, 430, 560, 166));
    m_strip->SetGrid(2, 0);
    const int a = 570, b = 686, w = 110;
    AddButton(1037, Text("采集开始"), QRect(a, 4, w, 28));
    AddButton(1087, Text("设置条件"), QRect(b, 4, w, 28));
    AddButton(1091, Text("保存图像"), QRect(a, 36, w, 28))->setEnabled(false);
    AddButton(4002, Text("图像卡设置"), QRect(b, 36, w, 28));
    AddRadio(1076, Text("连续采集"), QRect(a, 70, w, 22));
    AddRadio(1077, Text("单帧采集"), QRect(b, 70, w, 22));
    AddRadio(1088, Text("电影回放"), QRect(a, 96, w, 22));
    AddRadio(1089, Text("图像浏览"), QRect(b, 96, w, 22));
    auto* speed = new QLabel(Text("速度："), this);
    Place(speed, QRect(a, 122, 40, 22));
    Place(m_period, QRect(612, 122, 50, 22));
    auto* spin = new SpinButtons(1039, [this](int step) { SpinPeriod(step); }, this);
    Place(spin, QRect(664, 122, 16, 22));
    AddCheck(1040, Text("逆向播放"), QRect(b, 122, w, 22));
    Place(m_frameBar, QRect(a, 150, 160, 20));
    auto* frameLabel = new QLabel(Text("帧号"), this);
    Place(frameLabel, QRect(734, 150, 28, 20));
    Place(m_frameNo, QRect(764, 150, 32, 20));
    AddCheck(1030, Text("模拟监视器"), QRect(a, 176, w, 22));
    AddCheck(1031, Text("硬件支持"), QRect(b, 176, w, 22));
    Place(m_palettes, QRect(a, 204, 226, 24));
    PlaceColorControls(QRect(a, 232, 64, 64), QRect(a + 70, 232, 20, 64));
    AddButton(4003, Text("图象定标"), QRect(a, 300, w, 28));
    Place(m_clock, QRect(b, 300, w, 28));
    Place(m_progress, QRect(a, 336, 226, 18));
    AddButton(1000, Text("病人列表"), QRect(a, 360, w, 28));
    AddButton(1003, Text("检查信息"), QRect(b, 360, w, 28));
    AddButton(1007, Text("前页"), QRect(a, 392, w, 28))->setEnabled(false);
    AddButton(1008, Text("后页"), QRect(b, 392, w, 28))->setEnabled(false);
    AddButton(202, Text("关闭"), QRect(b, 566, w, 28));

    connect(Button(1076), &QAbstractButton::clicked, this, [this] { SwitchMode(0); });
    connect(Button(1077), &QAbstractButton::clicked, this, [this] { SwitchMode(1); });
    connect(Button(1030), &QAbstractButton::clicked, this, [this](bool on) { SetMonitor(on); });
    // While the monitor is on, a click is undone by re-checking the box from the stored card bit.
    connect(Button(1031), &QAbstractButton::clicked, this, [this](bool on) {
        if (MonitorOn()) {  // changed only while the monitor is off
            Button(1031)->setChecked(ThroughCard());
            return;
        }
        SetModeBit(kMonitorCard, on);
    });
    connect(Button(202), &QAbstractButton::clicked, this, [this] { CloseRule(); });
    // SetValue from SpinPeriod also lands here, so an arrow press takes effect at once while cine
    // plays; otherwise the period is read at the next StartCine.
    connect(m_period, &QLineEdit::textChanged, this, [this] {
        if (CinePlaying())
            m_timers.Set(0, std::chrono::milliseconds(CinePeriod()), [this](int) { OnTimer0(); });
    });

    m_clock->Start();
    // Boxes 1030 and 1031 are restored from the stored mode word before the monitor is applied.
    StartUp([this] {
        const std::int32_t word = m_settings.At(CaptureSettings::kMode);
        Button(1030)->setChecked((word & kMonitorOn) != 0);
        Button(1031)->setChecked((word & kMonitorCard) != 0);
        ApplyMonitor();
    });
}

// An empty edit reads 0 and gives 1 ms.
int CCapturePanel::CinePeriod() const {
    // As typed (at least 1 ms); the stored period is held at 20 ms or more when read.
    return std::max(1, m_period->Value());
}

// With the monitor running through the card, the camera gets Shoot(0) for the busy time and
// Shoot(1) after it.
void CCapturePanel::SetBusy(bool busy)
{
    CapturePanelBase::SetBusy(busy);
    if (MonitorOn() && ThroughCard())
        m_camera->Shoot(busy ? 0 : 1);
}

void CCapturePanel::SetMonitor(bool on)
{
    // The box is synced here too, since StartCine and StopCine switch the monitor off from code.
    SetModeBit(kMonitorOn, on);
    Button(1030)->setChecked(on);
    ApplyMonitor();
}

void CCapturePanel::ApplyMonitor()
{
    // Timer 0 is killed first, whatever it was driving; with no bound device it stays off.
    m_timers.Kill(0);
    if (!DeviceBound())
        return;
    if (MonitorOn()) {
        if (ThroughCard())
            m_camera->Shoot(1);
        else
            m_timers.Set(0, std::chrono::milliseconds(kMonitorPeriodMs), [this](int) { OnTimer0(); });
    } else {
        m_camera->Shoot(0);
    }
}

void CCapturePanel::StartCine()
{
    // Playback needs at least two held frames; otherwise the browse radio is shown and nothing
    // starts.
    if (m_grabs.FramesHeld() < 2 || m_mode == 4) {
        SetModeBit(kCinePlaying, false);
        Button(1088)->setChecked(false);
        Button(1089)->setChecked(true);
        return;
    }
    // The monitor goes off first: it shares timer 0, and SetMonitor(false) also gives the camera
    // Shoot(0).
    if (MonitorOn())
        SetMonitor(false);
    SetModeBit(kCinePlaying, true);
    Button(1088)->setChecked(true);
    Button(1089)->setChecked(false);
    m_frameBar->setEnabled(false);
    m_timers.Set(0, std::chrono::milliseconds(CinePeriod()), [this](int) { OnTimer0(); });
}

void CCapturePanel::StopCine()
{
    m_timers.Kill(0);
    SetModeBit(kCinePlaying, false);
    Button(1088)->setChecked(false);
    Button(1089)->setChecked(true);
    m_frameBar->setEnabled(true);
    if (MonitorOn())
        SetMonitor(false);
}

void CCapturePanel::OnTimer0()
{
    if (IsBusy() || !DeviceBound())
        return;
    // Cine wraps at the ends: with 5 frames held, forward from 4 goes to 0 and reverse from 0 goes
    // to 4.
    if (CinePlaying()) {
        const int held = m_grabs.FramesHeld();
        if (held < 1)
            return;
        int position = m_position;
        if ((m_settings.At(CaptureSettings::kMode) & kReverseCine) != 0)
            position = position <= 0 ? held - 1 : position - 1;
        else
            position = position >= held - 1 ? 0 : position + 1;
        ShowPosition(position);
        m_camera->SelectFrame(position);
    } else if (MonitorOn() && !ThroughCard()) {
        m_camera->GrabLiveFrame();  // the live picture: never taken for a capture
    }
}

void CCapturePanel::SpinPeriod(int step)
{
    if (!CinePlaying())
        return;
    std::int32_t& spin = m_settings.At(CaptureSettings::kCineSpin);
    // The stored period is clamped to 20..60000 ms, then moved 20 ms per press with a 20 ms floor:
    // 100 with the upper arrow gives 80, and a stored 10 gives max(20, 20 - 20) = 20.
    spin = std::max(20, Bounded(spin, 20, 60000) + 20 * step);
    m_period->SetValue(spin);
}

void CCapturePanel::StartCapture()
{
    if (!DeviceBound())
        return;
    // Cine is stopped here without StopCine, which would also switch the monitor off; ApplyMonitor
    // then resumes the monitor if its bit is set.
    if (CinePlaying()) {
        m_timers.Kill(0);
        SetModeBit(kCinePlaying, false);
        m_frameBar->setEnabled(true);
        Button(1088)->setChecked(false);
        Button(1089)->setChecked(true);
        ApplyMonitor();
    }
    SetBusy(true);
    // Mode 0 is continuous capture; any other mode is taken as single-frame.
    if (m_mode == 0) {
        m_grabs.Continuous(m_settings.At(CaptureSettings::kContFrames), m_settings.At(CaptureSettings::kContInterval),
                           m_settings.At(CaptureSettings::kContSave) != 0);
    } else {
        const std::int32_t flags = m_settings.At(CaptureSettings::kSingleFlags);
        m_grabs.Single(m_settings.At(CaptureSettings::kSingleCount), (flags & kNoiseReduction) != 0,
                       (flags & kSaveAfterCapture) != 0);
    }
    UpdateAfterCapture();
    // With the monitor off the new frames start playing; with it on the live picture stays.
    if (!MonitorOn())
        StartCine();
    SetBusy(false);
}

void CCapturePanel::OpenSettings()
{
    SetBusy(true);
    if (m_mode == 0) {
        CContinuousDlg dialog(m_settings, CaptureSettings::kContSave, m_grabs.Capacity(), this);
        {
            // The PanelModals scope covers only exec, not the dialog's construction or
            // destruction.
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
    } else {
        CSingleFrameDlg dialog(m_settings, CaptureSettings::kSingleFlags, m_grabs.Capacity(), this);
        {
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
    }
    SetBusy(false);
}

}  // namespace grapnel
