/*
 * The DSA capture panel on CapturePanelBase with DsaSettings, with five modes: 0 continuous, 1
 * stages, 2 single frame, 3 direct subtraction and 4 pass-through. When StartUp returns true,
 * timer 0 ticks every 10 ms (40 ms in pass-through, where it grabs the live picture), and cine
 * advances by elapsed steady-clock time within the first-to-last range rather than once per tick.
 * Waits in stage and subtraction capture run on the single-shot m_delay, with the continuation in
 * m_afterDelay and the panel busy meanwhile; closing cancels the wait. A completed capture ends in
 * FinishCapture, which resets the range and starts playback.
 */
#include "capture/tools/panels/CDsaCapturePanel.h"

#include "capture/shell/ICameraShell.h"
#include "capture/tools/dialogs/CContinuousDlg.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/dialogs/CSingleFrameDlg.h"
#include "capture/tools/dialogs/CStageDlg.h"
#include "capture/tools/dialogs/CStageProgressDlg.h"
#include "capture/tools/dialogs/CSubtractionDlg.h"
#include "capture/tools/clocks/CaptureClock.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/dialogs/DialogParts.h"
#include "capture/tools/dialogs/NumericEdit.h"
#include "capture/tools/clocks/SteadyClock.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>

namespace grapnel {

namespace {
// Cine timing tick; the frame rate itself comes from CinePeriod measured against the clock.
constexpr int kTickMs = 10;
constexpr int kPassThroughMs = 40;
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

CDsaCapturePanel::CDsaCapturePanel(CGrapnelCtrl* control, QWidget* parent)
    : CapturePanelBase(control, DsaSettings::Make(), QSize(800, 600), parent), m_time(SteadyMilliseconds),
      m_delay(new QTimer(this))
{
    setObjectName("102");
    m_delay->setSingleShot(true);
    // The continuation is moved out and the member cleared before the call, so a continuation that
    // schedules the next wait (RunStage through AfterDelay) sets m_afterDelay afresh instead of
    // replacing the function while it runs.
    connect(m_delay, &QTimer::timeout, this, [this] {
        std::function<void()> next = std::move(m_afterDelay);
        m_afterDelay = nullptr;
        if (next)
            next();
    });
    Place(m_cameraWindow, QRect(4, 4, 480, 440));
    Place(m_strip, QRect(692, 4, 104, 592));  // two columns down the panel
    // The column right of the camera: buttons, modes and cine controls (and the
    // patient-list, examination and page buttons) at the top move with the width
    // only; the palettes, clock, progress bar, colour controls and close button
    // below the camera's bottom move with both, so that a 640 x 480 control
    // still shows every control without overlap.
    const int a = 490, b = 590, w = 96;
    AddButton(1037, Text("采集开始"), QRect(a, 4, w, 24));
    AddButton(1087, Text("设置条件"), QRect(b, 4, w, 24));
    AddButton(1091, Text("保存图像"), QRect(a, 30, w, 24))->setEnabled(false);
    AddButton(4002, Text("图像卡设置"), QRect(b, 30, w, 24));
    AddButton(1090, Text("数字减影"), QRect(a, 56, w, 24))->setEnabled(false);
    AddButton(1092, Text("插管引导"), QRect(b, 56, w, 24));
    AddButton(1093, Text("图像处理"), QRect(a, 82, w, 24));
    AddButton(1010, Text("显示控制"), QRect(b, 82, w, 24));
    AddButton(1000, Text("病人列表"), QRect(a, 108, w, 24));
    AddButton(1003, Text("检查信息"), QRect(b, 108, w, 24));
    AddButton(1007, Text("前页"), QRect(a, 134, w, 24))->setEnabled(false);
    AddButton(1008, Text("后页"), QRect(b, 134, w, 24))->setEnabled(false);
    const char* modes[] = {"连续采集", "阶段采集", "单帧采集", "直接减影", "直通显示"};
    // Radios 1076 to 1080 select modes 0 to 4 in the order of modes.
    for (int i = 0; i < 5; ++i) {
        AddRadio(1076 + i, Text(modes[i]), QRect(a, 160 + 20 * i, 196, 20));
        connect(Button(1076 + i), &QAbstractButton::clicked, this, [this, i] { SelectMode(i); });
    }
    AddRadio(1088, Text("电影回放"), QRect(a, 260, w, 20));
    AddRadio(1089, Text("图像浏览"), QRect(b, 260, w, 20));
    Place(new QLabel(Text("速度："), this), QRect(a, 282, 40, 22));
    Place(m_period, QRect(532, 282, 50, 22));
    Place(new SpinButtons(1039, [this](int step) { SpinPeriod(step); }, this), QRect(584, 282, 16, 22));
    AddCheck(1040, Text("逆向播放"), QRect(604, 282, 84, 22));
    Place(new QLabel(Text("首帧"), this), QRect(a, 306, 30, 22));
    m_firstEdit = new NumericEdit(this);
    m_firstEdit->setObjectName("1044");
    Place(m_firstEdit, QRect(522, 306, 40, 22));
    Place(new SpinButtons(1045, [this](int step) { SpinFirst(step); }, this), QRect(564, 306, 16, 22));
    Place(new QLabel(Text("尾帧"), this), QRect(b, 306, 30, 22));
    m_lastEdit = new NumericEdit(this);
    m_lastEdit->setObjectName("1047");
    Place(m_lastEdit, QRect(622, 306, 40, 22));
    Place(new SpinButtons(1048, [this](int step) { SpinLast(step); }, this), QRect(664, 306, 16, 22));
    AddCheck(1042, Text("视频播放"), QRect(a, 330, 196, 20));
    Place(m_frameBar, QRect(a, 352, 140, 20));
    Place(m_frameNo, QRect(634, 352, 52, 20));
    Place(m_palettes, QRect(a, 496, 196, 24));
    Place(m_clock, QRect(a, 522, w, 20));
    Place(m_progress, QRect(b, 524, w, 16));
    AddButton(202, Text("关闭"), QRect(b, 566, w, 28));
    PlaceColorControls(QRect(a, 544, 48, 48), QRect(a + 54, 544, 20, 48));

    connect(Button(202), &QAbstractButton::clicked, this, [this] {
        CancelWait();  // closing ends a capture waiting for its delay
        CloseRule();
    });
    // Typed values are stored as they stand; SetRange and the spins keep first at 0 or more and
    // last at first or more.
    connect(m_firstEdit, &QLineEdit::textEdited, this, [this] { m_first = m_firstEdit->Value(); });
    connect(m_lastEdit, &QLineEdit::textEdited, this, [this] { m_last = m_lastEdit->Value(); });

    // Timer 0 runs from startup even without cine; OnTimer0 returns early when there is nothing to
    // do.
    if (StartUp([this] { ShowRange(); }))
        m_timers.Set(0, std::chrono::milliseconds(kTickMs), [this](int) { OnTimer0(); });
}

int CDsaCapturePanel::CinePeriod() const {
    // As typed (at least 1 ms); the stored period is held at 20 ms or more when read.
    return std::max(1, m_period->Value());
}

void CDsaCapturePanel::ShowRange()
{
    m_firstEdit->SetValue(m_first);
    m_lastEdit->SetValue(m_last);
}

void CDsaCapturePanel::SetRange(int first, int last)
{
    // SetRange(-3, -1) gives first 0 and last 0; SetRange(4, 2) gives 4 and 4.
    m_first = std::max(0, first);
    m_last = std::max(m_first, last);
    ShowRange();
}

void CDsaCapturePanel::SpinFirst(int step)
{
    // Stays within 0..m_last: at first 0 the upper arrow (-1) leaves it at 0.
    m_first = std::max(0, std::min(m_first + step, m_last));
    ShowRange();
}

void CDsaCapturePanel::SpinLast(int step)
{
    m_last = std::max(m_first, m_last + step);
    ShowRange();
}

// No edit signal restarts a timer here: OnTimer0 reads CinePeriod on every tick, so the new period
// applies at once.
void CDsaCapturePanel::SpinPeriod(int step)
{
    if (!CinePlaying())
        return;
    std::int32_t& spin = m_settings.At(DsaSettings::kCineSpin);
    spin = std::max(20, Bounded(spin, 20, 60000) + 20 * step);
    m_period->SetValue(spin);
}

void CDsaCapturePanel::SelectMode(int mode)
{
    SwitchMode(mode);
    // Timer 0 restarts at 40 ms for pass-through and 10 ms otherwise; the settings button is off
    // in mode 4, for which OpenSettings opens no dialog.
    m_timers.Set(0, std::chrono::milliseconds(mode == 4 ? kPassThroughMs : kTickMs), [this](int) { OnTimer0(); });
    Button(1087)->setEnabled(mode != 4);
}

void CDsaCapturePanel::StartCine()
{
    if (m_grabs.FramesHeld() < 2 || m_mode == 4) {
        SetModeBit(kCinePlaying, false);
        Button(1088)->setChecked(false);
        Button(1089)->setChecked(true);
        return;
    }
    SetModeBit(kCinePlaying, true);
    Button(1088)->setChecked(true);
    Button(1089)->setChecked(false);
    m_frameBar->setEnabled(false);
    // Zero marks the time base unset, so the next tick takes the current time as its start.
    m_timeBase = 0;
    m_timers.Set(0, std::chrono::milliseconds(kTickMs), [this](int) { OnTimer0(); });
}

void CDsaCapturePanel::StopCine()
{
    // Timer 0 keeps running; OnTimer0 stops stepping once the cine bit is clear.
    SetModeBit(kCinePlaying, false);
    Button(1088)->setChecked(false);
    Button(1089)->setChecked(true);
    m_frameBar->setEnabled(true);
}

void CDsaCapturePanel::OnTimer0()
{
    if (IsBusy() || !DeviceBound())
        return;
    if (m_mode == 4) {
        m_camera->GrabLiveFrame();  // the live picture: never taken for a capture
        return;
    }
    if (!CinePlaying())
        return;
    const std::uint32_t now = m_time();
    if (m_timeBase == 0)
        m_timeBase = now;
    // Unsigned subtraction covers the 32-bit millisecond clock wrapping; only a negative signed
    // difference counts as going back.
    if (std::int32_t(now - m_timeBase) < 0) {
        m_timeBase = now;  // the clock went backwards
        return;
    }
    const std::uint32_t period = std::uint32_t(CinePeriod());
    int steps = 0;
    // Steps once per whole period elapsed, at most three per tick, then resyncs: with period 100,
    // base 1000 and now 1250 it steps twice and leaves the base at 1200; with now 1550 it steps
    // three times and sets the base to 1550.
    while (now - m_timeBase > period) {
        m_timeBase += period;
        StepCine();
        if (++steps == 3) {
            m_timeBase = now;
            break;
        }
    }
}

void CDsaCapturePanel::StepCine()
{
    const int held = m_grabs.FramesHeld();
    int position = m_position;
    if ((m_settings.At(DsaSettings::kMode) & kReverseCine) != 0) {
        // With first 2, last 5 and 10 held, reverse from 2 goes to 1, below 2, so it wraps to
        // min(10, 6) - 1 = 5.
        position = std::min(m_last, position) - 1;
        if (position < std::max(m_first, 0))
            position = std::min(held, m_last + 1) - 1;
    } else {
        // Forward with the same range, 5 goes to 6, which reaches min(10, 6), so it wraps to 2.
        position = std::max(position, m_first) + 1;
        if (position >= std::min(held, m_last + 1))
            position = std::max(m_first, 0);
    }
    ShowPosition(position);
    // With box 1042 checked the camera plays back from the frame before selecting it.
    if (Button(1042)->isChecked())
        m_camera->PlayBackFrom(position);
    m_camera->SelectFrame(position);
}

void CDsaCapturePanel::StartCapture()
{
    // A start while Waiting() is true is ignored; cine stops before any mode runs.
    if (!DeviceBound() || Waiting())
        return;
    StopCine();
    switch (m_mode) {
    case 0:
        CaptureContinuous();
        break;
    case 1:
        CaptureStages();
        break;
    case 2:
        CaptureSingle();
        break;
    case 3:
        CaptureSubtraction();
        break;
    default:
        CapturePassThrough();
        break;
    }
}

void CDsaCapturePanel::CaptureContinuous()
{
    m_grabs.Continuous(m_settings.At(DsaSettings::kContFrames), m_settings.At(DsaSettings::kContInterval),
                       m_settings.At(DsaSettings::kContSave) != 0);
    FinishCapture();
}

void CDsaCapturePanel::CaptureSingle()
{
    const std::int32_t flags = m_settings.At(DsaSettings::kSingleFlags);
    m_grabs.Single(m_settings.At(DsaSettings::kSingleCount), (flags & kNoiseReduction) != 0,
                   (flags & kSaveAfterCapture) != 0);
    FinishCapture();
}

void CDsaCapturePanel::EndStages()
{
    m_grabs.EndStages((m_settings.At(DsaSettings::kStageFlags) & kSaveAfterCapture) != 0);
    FinishCapture();
}

void CDsaCapturePanel::CaptureStages()
{
    m_grabs.BeginStages();
    // With kNoiseReduction set in the stage flags, the stages run on their own through RunStage
    // and AfterDelay instead of through the progress dialog.
    if ((m_settings.At(DsaSettings::kStageFlags) & kNoiseReduction) != 0) {
        m_afterDelay = nullptr;
        RunStage(0, 0);
        return;
    }
    std::array<int, 5> counts{}, intervals{};
    int total = 0;
    for (std::size_t s = 0; s < 5; ++s) {
        // Counts are clamped so their sum never passes the capacity: capacity 100 and stored
        // counts 40, 40, 40, 0, 0 give 40, 40, 20, 0, 0. Intervals are the low 16 bits of each
        // stage word, held to 1..100; stage s reads index 4 * s past each base.
        counts[s] = Bounded(m_settings.At(DsaSettings::kStageCounts + 4 * s), 0, std::max(0, m_grabs.Capacity() - total));
        total += counts[s];
        intervals[s] = Bounded(m_settings.At(DsaSettings::kStageWords + 4 * s) & 0xFFFF, 1, 100);
    }
    SetBusy(true);
    // The panel is busy while the operator steps through the stages; EndStages runs however the
    // dialog ended.
    CStageProgressDlg dialog(StageProgressRun(counts, intervals,
                                              [this](long totle, long frame, long wait) {
                                                  return m_camera->GrabFrame(totle, frame, wait);
                                              }),
                             this);
    {
        PanelModals::Scope modal(m_modals);
        dialog.exec();
    }
    SetBusy(false);
    EndStages();
}

void CDsaCapturePanel::RunStage(int stage, long position)
{
    const std::size_t s = std::size_t(stage);
    const int capacity = m_grabs.Capacity();
    // Here each count is clamped to the capacity alone; the chain ends on a zero count, on
    // reaching capacity, or after stage 4.
    const int count = stage < 5 ? Bounded(m_settings.At(DsaSettings::kStageCounts + 4 * s), 0, capacity) : 0;
    if (count <= 0 || position >= capacity) {
        EndStages();
        return;
    }
    const std::int32_t word = m_settings.At(DsaSettings::kStageWords + 4 * s);
    const long reached = m_grabs.GrabStage(count, position, word & 0xFFFF);
    if (stage == 4) {
        RunStage(5, reached);  // no delay after the fifth stage
        return;
    }
    // The stage word holds the interval in its low 16 bits and the delay in seconds before the
    // next stage in its high 16: 3 * 65536 + 10 means interval 10 and 3 s.
    AfterDelay(int(std::uint32_t(word) >> 16), [this, stage, reached] { RunStage(stage + 1, reached); });
}

void CDsaCapturePanel::CaptureSubtraction()
{
    const int capacity = m_grabs.Capacity();
    // Mask and frames fit the store together: capacity 64 with a stored mask of 70 gives mask 64
    // and frames max(1, 0) = 1.
    const int mask = Bounded(m_settings.At(DsaSettings::kSubMask), 1, capacity);
    const int frames = Bounded(m_settings.At(DsaSettings::kSubFrames), 1, std::max(1, capacity - mask));
    // The mask is grabbed now, the subtraction frames after the delay in seconds.
    m_grabs.GrabMask(mask);
    AfterDelay(std::max(0, m_settings.At(DsaSettings::kSubDelay)), [this, mask, frames] {
        m_grabs.GrabAfterMask(mask, frames, m_settings.At(DsaSettings::kSubInterval),
                              (m_settings.At(DsaSettings::kSubFlags) & kSaveAfterCapture) != 0);
        FinishCapture();
    });
}

void CDsaCapturePanel::CapturePassThrough()
{
    // Beep(false) follows in both cases.
    if (m_grabs.PassThrough()) {  // the store became full: back to continuous capture
        SelectMode(0);
        GrabSequence::Beep(true);
    }
    GrabSequence::Beep(false);
    FinishCapture();
}

void CDsaCapturePanel::AfterDelay(int seconds, std::function<void()> next)
{
    // A zero or negative delay runs next at once, without touching busy.
    if (seconds <= 0) {
        next();
        return;
    }
    SetBusy(true);
    m_afterDelay = [this, next = std::move(next)] {
        SetBusy(false);
        next();
    };
    // The milliseconds are computed in 64 bits: 3,000,000 s is 3e9 ms, past the int range.
    m_delay->start(std::chrono::milliseconds(std::int64_t(seconds) * 1000));
}

void CDsaCapturePanel::CancelWait()
{
    if (!m_afterDelay)
        return;
    m_delay->stop();
    // The dropped continuation never runs, so a waiting stage chain or subtraction does not reach
    // FinishCapture.
    m_afterDelay = nullptr;
    SetBusy(false);
}

void CDsaCapturePanel::FinishCapture()
{
    UpdateAfterCapture();
    const int held = m_grabs.FramesHeld();
    // The range becomes every held frame; button 1090 needs two or more, the same count StartCine
    // needs to play.
    SetRange(0, std::max(0, held - 1));
    Button(1090)->setEnabled(held > 1);
    StartCine();
}

void CDsaCapturePanel::OnFrameLoaded()
{
    const int held = m_grabs.FramesHeld();
    // With an empty store the previous range is kept.
    if (held > 0)
        SetRange(0, held - 1);
}

void CDsaCapturePanel::OpenSettings()
{
    SetBusy(true);
    const int capacity = m_grabs.Capacity();
    switch (m_mode) {
    case 0: {
        CContinuousDlg dialog(m_settings, DsaSettings::kContSave, capacity, this);
        {
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
        break;
    }
    case 1: {
        CStageDlg dialog(m_settings, capacity, this);
        {
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
        break;
    }
    case 2: {
        CSingleFrameDlg dialog(m_settings, DsaSettings::kSingleFlags, capacity, this);
        {
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
        break;
    }
    case 3: {
        CSubtractionDlg dialog(m_settings, capacity, this);
        {
            PanelModals::Scope modal(m_modals);
            dialog.exec();
        }
        break;
    }
    // Pass-through has no settings dialog, though busy is still set and cleared.
    default:
        break;
    }
    SetBusy(false);
}

void CDsaCapturePanel::closeEvent(QCloseEvent* event)
{
    // Closing the window cancels a pending wait just as the close button does.
    CancelWait();
    CapturePanelBase::closeEvent(event);
}

}  // namespace grapnel
