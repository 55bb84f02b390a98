/*
 * Holds the machinery every capture panel shares. The constructor creates camera and file shells
 * by ProgID, reparents their windows and builds the common widgets. A derived panel adds its
 * buttons and then calls StartUp, which connects the shared buttons by id, settles the
 * configuration and device in Initialise, restores the mode, palette and cine period from the
 * settings block, and posts DeviceBound. Saved frames go to the strip, and a study-stamping run
 * reports back through OnStampNews. The busy flag gates foot-switch captures, and Retire runs once
 * to write settings, close the device and cut off the host.
 */
#include "capture/tools/panels/CapturePanelBase.h"

#include "capture/shell/ICameraShell.h"
#include "capture/shell/IFileShell.h"
#include "capture/shell/NimbrelModule.h"
#include "capture/tools/dialogs/CFrameActionDlg.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/clocks/CaptureClock.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/records/ConfigChoice.h"
#include "capture/tools/colour/IColorControls.h"
#include "capture/tools/foot_switch/IFootSwitch.h"
#include "capture/tools/dialogs/NumericEdit.h"
#include "platform/automation/CreateControl.h"
#include "platform/core/Log.h"
#include "platform/loop/CallTarget.h"
#include "platform/loop/IMessageBox.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace grapnel {

namespace {

// Both settings blocks keep the mode word and the cine period at the same offsets.
static_assert(CaptureSettings::kMode == DsaSettings::kMode && CaptureSettings::kCineSpin == DsaSettings::kCineSpin);

// Raises busy for a scope when the panel runs its work between busy on and off.
class BusyScope {
public:
    // An inactive scope does nothing, so panels whose BusyAroundWork is false keep their busy flag
    // as it was.
    BusyScope(CapturePanelBase& panel, bool active) : m_panel(panel), m_active(active)
    {
        if (m_active)
            m_panel.SetBusy(true);
    }
    ~BusyScope()
    {
        if (m_active)
            m_panel.SetBusy(false);
    }

private:
    CapturePanelBase& m_panel;
    bool m_active;
};

}  // namespace

// m_grabs and m_saving take the shells by reference, so they depend on m_camera and m_shell being
// declared, and therefore initialised, before them.
CapturePanelBase::CapturePanelBase(CGrapnelCtrl* control, SettingsBlock settings, QSize design, QWidget* parent)
    : QWidget(parent), m_control(control), m_settings(std::move(settings)), m_design(design),
      // The shells are created by ProgID; the panel owns their windows, and with them the shells.
      m_camera(platform::CreateControl<ICameraShell>(NimbrelModule(), kCameraShellProgId).release()),
      m_grabs(*m_camera, [this] { return SaveCurrentFrame(); }),
      m_shell(platform::CreateControl<IFileShell>(NimbrelModule(), kFileShellProgId).release()),
      m_saving(*m_camera, *m_shell, CaptureLibrary::Instance(), m_grabs,
               [this] { return m_control != nullptr ? m_control->GetImagePath() : QString(); },
               [this](const CaptureSaver::StampNews& news) { OnStampNews(news); }),
      m_timers(this)
{
    resize(design);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    m_cameraWindow = m_camera->Automation().Widget();
    m_cameraWindow->setParent(this);
    m_cameraWindow->setObjectName("1002");
    QWidget* shellWindow = m_shell->Automation().Widget();
    shellWindow->setParent(this);
    shellWindow->setObjectName("1015");
    // The file shell's window is parented to the panel but hidden; only the camera window is
    // shown.
    shellWindow->hide();
    m_strip = new CaptureFrameStrip(this);
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the panel
    m_palettes = new QComboBox(this);
    m_palettes->setObjectName("9001");
    m_period = new NumericEdit(this);
    m_period->setObjectName("1038");
    m_frameBar = new QScrollBar(Qt::Horizontal, this);
    m_frameBar->setObjectName("1041");
    // The bar holds a single position until UpdateAfterCapture widens it to the frames actually
    // held.
    m_frameBar->setPageStep(2);
    m_frameBar->setRange(0, 0);
    m_frameNo = new QLineEdit(this);
    m_frameNo->setObjectName("1043");
    m_frameNo->setReadOnly(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("1046");
    m_progress->setTextVisible(false);
    m_clock = new CaptureClock(this);
    m_clock->setAlignment(Qt::AlignCenter);
    m_colors = MakeColorControls(this);
    // Palette changes made in the colour controls go straight to the camera.
    if (m_colors)
        m_colors->onChangePalette = [this](long palette) { m_camera->SetColor(palette); };
    connect(m_palettes, &QComboBox::activated, this, [this](int index) { SelectPalette(index); });
    connect(m_frameBar, &QScrollBar::valueChanged, this, [this](int value) { OnFrameBar(value); });
}

// Retire is guarded by m_retired, so it is a no-op here if the host already retired the panel.
CapturePanelBase::~CapturePanelBase() { Retire(); }

void CapturePanelBase::Retire()
{
    if (m_retired)
        return;
    m_retired = true;
    // The derived panel's OnRetire runs first, while timers and the device are still live, so it
    // can cancel pending waits.
    OnRetire();
    m_strip->SetChain(nullptr);  // the frames belong to the series, which may go first
    m_timers.KillAll();
    if (m_foot)
        m_foot->Release();
    // The settings are written before m_control is cleared below, because SettingsFile needs the
    // control to find the current path.
    if (std::optional<std::filesystem::path> file = SettingsFile())
        if (!m_settings.Write(*file))
            LOG_WARNING("capture panel: settings not written to " << file->string());
    m_camera->CloseDevice();
    m_grabs.SetBound(false);
    m_control = nullptr;  // nothing reaches the host from a retired panel
}

std::optional<std::filesystem::path> CapturePanelBase::SettingsFile() const
{
    if (m_control == nullptr)
        return std::nullopt;
    // The settings file and the device file differ only in prefix; both are keyed by the loaded
    // configuration's suffix.
    return PerConfigFile(m_control->GetCurrentPath(), "camear_", CaptureLibrary::Instance().config.suffix);
}

std::optional<std::filesystem::path> CapturePanelBase::DeviceConfigFile() const
{
    if (m_control == nullptr)
        return std::nullopt;
    return PerConfigFile(m_control->GetCurrentPath(), "video_", CaptureLibrary::Instance().config.suffix);
}

QAbstractButton* CapturePanelBase::Button(int id) const
{
    auto it = m_buttons.find(id);
    return it != m_buttons.end() ? it->second : nullptr;
}

void CapturePanelBase::Place(QWidget* widget, QRect place)
{
    // resizeEvent only moves widgets recorded here, so a child placed any other way keeps its
    // geometry on resize.
    m_places[widget] = place;
    widget->setGeometry(place);
}

QAbstractButton* CapturePanelBase::AddButton(int id, const QString& caption, QRect place, bool checkable)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::number(id));
    button->setCheckable(checkable);
    // A second button with the same id replaces the first in the map, and Button then returns only
    // the later one.
    m_buttons[id] = button;
    Place(button, place);
    return button;
}

void CapturePanelBase::PlaceColorControls(QRect table, QRect bar)
{
    if (!m_colors)
        return;
    if (QWidget* widget = m_colors->TableWidget())
        Place(widget, table);
    if (QWidget* widget = m_colors->BarWidget())
        Place(widget, bar);
}

QAbstractButton* CapturePanelBase::AddRadio(int id, const QString& caption, QRect place)
{
    auto* button = new QRadioButton(caption, this);
    button->setObjectName(QString::number(id));
    button->setAutoExclusive(false);  // the panel keeps each group's choice itself
    m_buttons[id] = button;
    Place(button, place);
    return button;
}

QAbstractButton* CapturePanelBase::AddCheck(int id, const QString& caption, QRect place)
{
    auto* button = new QCheckBox(caption, this);
    button->setObjectName(QString::number(id));
    m_buttons[id] = button;
    Place(button, place);
    return button;
}

void CapturePanelBase::TakeParentSize()
{
    // The resize is skipped when the sizes already match, which avoids an extra resize event.
    if (parentWidget() != nullptr && size() != parentWidget()->size())
        resize(parentWidget()->size());
}

void CapturePanelBase::resizeEvent(QResizeEvent*)
{
    // Right of the camera moves with the width, below it with the height; the camera
    // grows with both and the strip keeps its span along the camera.
    const int dx = width() - m_design.width(), dy = height() - m_design.height();
    // If the camera was never placed, cameraPlace is a null rect whose right and bottom are -1, so
    // every other widget moves by both dx and dy.
    const QRect cameraPlace = m_places.count(m_cameraWindow) ? m_places[m_cameraWindow] : QRect();
    for (const auto& [widget, place] : m_places) {
        QRect r = place;
        if (widget == m_cameraWindow) {
            // The camera window takes the whole size change and never shrinks below 1x1.
            r.setSize(QSize(std::max(1, r.width() + dx), std::max(1, r.height() + dy)));
        } else if (place.left() >= cameraPlace.right()) {
            // The strip is never shifted down in this branch; it grows by dy instead, keeping its
            // span along the camera.
            r.translate(dx, place.top() >= cameraPlace.bottom() && widget != m_strip ? dy : 0);
            if (widget == m_strip)
                r.setHeight(std::max(1, r.height() + dy));
        } else if (place.top() >= cameraPlace.bottom()) {
            r.translate(0, dy);
            if (widget == m_strip)
                r.setWidth(std::max(1, r.width() + dx));
        }
        widget->setGeometry(r);
    }
}

bool CapturePanelBase::Initialise()
{
    TakeParentSize();
    // "Normal" is index 0 in both the names list and the combo box, and both lists only ever get
    // the same entries in the same order, so an index means the same in each; palette files with
    // empty names are skipped in both.
    m_paletteNames << QStringLiteral("Normal");
    m_palettes->addItem(QStringLiteral("Normal"));
    const QString current = m_control != nullptr ? m_control->GetCurrentPath() : QString();
    if (m_colors) {
        for (const QString& file : m_colors->EvenFile(current + QStringLiteral("data/palettes/"))) {
            const QString name = m_colors->GetName(file);
            if (!name.isEmpty()) {
                m_paletteNames << name;
                m_palettes->addItem(name);
            }
        }
        m_colors->SetColor(m_colors->Create(QString()));
        m_colors->SetMode(2);
    }
    m_foot = MakeFootSwitch();
    if (m_foot && !m_foot->Capture([this](bool down) { FootSwitch(down); }))
        m_foot.reset();  // no joystick on this machine

    CaptureLibrary& library = CaptureLibrary::Instance();
    // A configuration is looked up only when none is loaded yet: the device name gives a SOP class
    // through the file shell, and that class is searched for in the configuration file.
    if (!library.config.IsLoaded()) {
        const QString sopClass = m_shell->ModalityDict(library.deviceName);
        std::optional<CaptureConfigRecord> found =
            sopClass.isEmpty() ? std::nullopt : FindConfigForSopClass(ConfigFilePath(current), sopClass);
        if (!found) {
            LOG_WARNING("capture panel: no configuration for device \"" << library.deviceName.toStdString() << "\"");
            QPointer<CapturePanelBase> self(this);
            // The close is posted rather than called, so it runs after StartUp has returned false;
            // the QPointer drops the call if the panel was deleted meanwhile.
            platform::PostCall(this, [self] {
                if (self)
                    self->CloseRule();
            });
            return false;
        }
        library.config = *found;
    }
    // The settings are read only after the configuration is settled, since their file name depends
    // on its suffix.
    if (std::optional<std::filesystem::path> file = SettingsFile())
        m_settings.Read(*file);
    if (!m_camera->SelectDevice(library.config.deviceLibrary))
        return false;
    // Grabs are marked bound only when the device was selected; on failure they stay unbound.
    m_grabs.SetBound(true);
    if (std::optional<std::filesystem::path> file = DeviceConfigFile())
        m_camera->LoadConfig(QString::fromStdString(file->string()));
    return true;
}

bool CapturePanelBase::StartUp(const std::function<void()>& ownState)
{
    // The shared buttons are connected before Initialise, so they stay connected even when
    // start-up fails.
    ConnectSharedButtons();
    if (!Initialise())
        return false;
    // The order matters: the stored mode sets m_mode, the derived panel restores its own state,
    // and only then is that mode's palette applied.
    RestoreStoredMode();
    ownState();
    RestoreModePalette(m_mode);
    QPointer<CapturePanelBase> self(this);
    // DeviceBound is posted, so the host's patient-list call arrives after start-up has fully
    // finished.
    platform::PostCall(this, [self] {
        if (self)
            self->Notify(CaptureNotify::DeviceBound, 0);
    });
    return true;
}

void CapturePanelBase::ConnectSharedButtons()
{
    connect(Button(1037), &QAbstractButton::clicked, this, [this] { StartCapture(); });
    connect(Button(1087), &QAbstractButton::clicked, this, [this] { OpenSettings(); });
    connect(Button(1091), &QAbstractButton::clicked, this, [this] {
        SaveCurrentFrame();
        UpdateSaveButton();
    });
    connect(Button(4002), &QAbstractButton::clicked, this, [this] { ImageCardSetup(); });
    connect(Button(1088), &QAbstractButton::clicked, this, [this] { StartCine(); });
    connect(Button(1089), &QAbstractButton::clicked, this, [this] { StopCine(); });
    // The reverse-cine toggle is kept directly as a bit in the settings mode word.
    connect(Button(1040), &QAbstractButton::toggled, this, [this](bool on) { SetModeBit(kReverseCine, on); });
    connect(Button(1000), &QAbstractButton::clicked, this, [this] { PatientList(); });
    connect(Button(1003), &QAbstractButton::clicked, this, [this] { ExamInformation(); });
    connect(Button(1007), &QAbstractButton::clicked, this, [this] {
        m_strip->Page(-1);
        UpdatePageButtons();
    });
    connect(Button(1008), &QAbstractButton::clicked, this, [this] {
        m_strip->Page(+1);
        UpdatePageButtons();
    });
}

void CapturePanelBase::RestoreStoredMode()
{
    // The reference edits the settings word in place. For example, a stored mode of 4 with the
    // playing bit becomes mode 0 with playing cleared, while other bits such as kReverseCine are
    // kept.
    std::int32_t& word = m_settings.At(CaptureSettings::kMode);
    int mode = word & kModeMask;
    if (mode == 4 || mode >= ModeCount())
        mode = 0;  // pass-through, or a mode this panel lacks, starts as the first
    // A stored "playing" bit does not start cine by itself: no frames are held yet.
    word = (word & ~kModeMask & ~kCinePlaying) | mode;
    m_mode = mode;
    // Mode radios are buttons 1076 + mode, and button 1089 is the stop button, which starts out
    // checked.
    Button(1076 + mode)->setChecked(true);
    Button(1089)->setChecked(true);
    Button(1040)->setChecked((word & kReverseCine) != 0);
    m_period->SetValue(Bounded(m_settings.At(CaptureSettings::kCineSpin), 20, 60000));
}

void CapturePanelBase::SetModeBit(std::int32_t bit, bool on)
{
    std::int32_t& word = m_settings.At(CaptureSettings::kMode);
    word = on ? (word | bit) : (word & ~bit);
}

void CapturePanelBase::ImageCardSetup()
{
    // Busy is raised around the device setup, so a foot-switch press meanwhile does not start a
    // capture.
    SetBusy(true);
    if (std::optional<std::filesystem::path> file = DeviceConfigFile())
        m_camera->Setup(QString::fromStdString(file->string()));
    SetBusy(false);
}

void CapturePanelBase::Notify(CaptureNotify code, std::intptr_t arg)
{
    // A retired panel ignores every notification.
    if (m_retired)
        return;
    switch (code) {
    case CaptureNotify::Progress: {
        // arg packs the total in its high 16 bits and the position in its low 16. For example,
        // 0x00640032 gives a range of 0..100 at 50; the position is capped at the total.
        const int totle = int((std::uint32_t(arg) >> 16) & 0xFFFF), pos = int(arg & 0xFFFF);
        m_progress->setRange(0, std::max(0, totle));
        m_progress->setValue(std::min(pos, std::max(0, totle)));
        break;
    }
    case CaptureNotify::DeviceBound:
        if (m_control != nullptr)
            m_control->FireCallAPI(CallApi::kPatientList, 0, 0);
        break;
    case CaptureNotify::StudyStarted:
        if (m_control != nullptr)
            m_control->FireCallAPI(CallApi::kExamSheet, 0, 0);
        break;
    case CaptureNotify::ShowSeries:
        // arg carries the head of a captured-frame chain, which the strip shows.
        m_strip->SetChain(reinterpret_cast<CapturedFrame*>(arg));
        UpdatePageButtons();
        break;
    case CaptureNotify::Busy:
        SetBusy(arg != 0);
        break;
    case CaptureNotify::ChangeMode:
        // Mode 0 enables the patient list (1000) and disables the exam sheet (1003), and any other
        // value does the reverse; either way the host's capture is emptied.
        if (QAbstractButton* b = Button(1000))
            b->setEnabled(arg == 0);
        if (QAbstractButton* b = Button(1003))
            b->setEnabled(arg != 0);
        if (m_control != nullptr)
            m_control->EmptyCapture();
        break;
    case CaptureNotify::Stamp:
        StampAll();
        break;
    case CaptureNotify::StampFinished:
        if (m_control != nullptr)
            m_control->FireSaveOK();
        break;
    default:
        break;
    }
}

void CapturePanelBase::SetBusy(bool busy)
{
    // Busy shares m_flags with kFootHeld, so only its own bit is changed.
    if (busy)
        m_flags |= kBusy;
    else
        m_flags &= ~kBusy;
}

void CapturePanelBase::SelectPalette(int index)
{
    // Index 0 maps to an empty name, which gives the default palette; out-of-range indexes are
    // ignored.
    if (index < 0 || index >= m_paletteNames.size())
        return;
    if (m_colors)
        m_colors->SetColor(m_colors->Create(index == 0 ? QString() : m_paletteNames[index]));
}

void CapturePanelBase::SaveModePalette(int mode)
{
    const std::size_t slot = PaletteSlot(mode);
    // Each mode's slot holds the palette index, with the start gray at slot+4 and the end gray at
    // slot+8; a combo box with no selection stores 0.
    m_settings.At(slot) = std::max(0, m_palettes->currentIndex());
    if (m_colors) {
        m_settings.At(slot + 4) = m_colors->StartGray();
        m_settings.At(slot + 8) = m_colors->EndGray();
    }
}

void CapturePanelBase::RestoreModePalette(int mode)
{
    const std::size_t slot = PaletteSlot(mode);
    // A stored index outside the list falls back to "Normal".
    int index = m_settings.At(slot);
    if (index < 0 || index >= m_paletteNames.size())
        index = 0;
    m_palettes->setCurrentIndex(index);
    if (m_colors) {
        // Stored gray levels are bounded to 0..255 before being given back to the colour controls.
        m_colors->SetStartGray(Bounded(m_settings.At(slot + 4), 0, 255));
        m_colors->SetEndGray(Bounded(m_settings.At(slot + 8), 0, 255));
    }
    SelectPalette(index);
}

void CapturePanelBase::SwitchMode(int mode)
{
    if (mode < 0 || mode >= ModeCount())
        return;
    // The outgoing mode's palette is saved before switching, so each mode keeps its own palette
    // and gray range.
    SaveModePalette(m_mode);
    m_mode = mode;
    // Only the mode bits are replaced; the reverse-cine and playing bits survive a mode switch.
    m_settings.At(CaptureSettings::kMode) = (m_settings.At(CaptureSettings::kMode) & ~kModeMask) | mode;
    // The radios are not auto-exclusive, so this loop is what leaves exactly one of them checked.
    for (int i = 0; i < ModeCount(); ++i)
        if (QAbstractButton* b = Button(1076 + i))
            b->setChecked(i == mode);
    RestoreModePalette(mode);
    if (QAbstractButton* b = Button(1087))
        b->setEnabled(true);
    if (QAbstractButton* b = Button(1037))
        b->setFocus();
}

void CapturePanelBase::ShowPosition(int position)
{
    m_position = position;
    // The flag stops OnFrameBar from sending a programmatic move back to the camera as a frame
    // selection.
    m_updatingBar = true;
    m_frameBar->setValue(position);
    m_updatingBar = false;
    m_frameNo->setText(QString::number(position));
}

void CapturePanelBase::OnFrameBar(int value)
{
    if (m_updatingBar || value == m_position)
        return;
    m_position = value;
    m_camera->SelectFrame(value);
    m_frameNo->setText(QString::number(value));
}

void CapturePanelBase::UpdateAfterCapture()
{
    const int held = m_grabs.FramesHeld();
    m_updatingBar = true;
    // With n frames held the bar spans 0..n-1, and with none it stays at 0..0.
    m_frameBar->setRange(0, std::max(0, held - 1));
    m_updatingBar = false;
    // The camera's current frame is shown, with negative values clamped to 0; when no frames are
    // held, 0 is shown.
    ShowPosition(held > 0 ? std::max<long>(0, m_camera->GetInfo(ICameraShell::kInfoCurrentFrame)) : 0);
    UpdateSaveButton();
}

void CapturePanelBase::UpdateSaveButton()
{
    // Saving needs both the grabs' permission and a non-empty patient id in the current study.
    if (QAbstractButton* b = Button(1091))
        b->setEnabled(m_grabs.SaveAllowed() &&
                      !CaptureLibrary::Instance().study.Get(StudyField::PatientId).isEmpty());
}

void CapturePanelBase::UpdatePageButtons()
{
    // For example, with 25 frames, a page of 10 and the first shown at 20, Back is enabled and
    // Forward is not, since 20 + 10 >= 25.
    if (QAbstractButton* b = Button(1007))
        b->setEnabled(m_strip->FirstShown() > 0);
    if (QAbstractButton* b = Button(1008))
        b->setEnabled(m_strip->FirstShown() + m_strip->Grid().PageSize() < m_strip->Count());
}

bool CapturePanelBase::SaveCurrentFrame()
{
    const CaptureSaver::FrameSave saved = m_saving.SaveCurrentFrame();
    // A null frame with an empty problem fails silently; only a stated problem is shown.
    if (saved.frame == nullptr) {
        if (!saved.problem.isEmpty()) {
            // Busy is raised for the warning unless it already was, and it is lowered afterwards
            // only if the panel survived the message box.
            const bool wasBusy = IsBusy();
            if (!wasBusy)
                SetBusy(true);
            if (ShowWarning(saved.problem, QString::fromUtf8("保存图像")) && !wasBusy)
                SetBusy(false);
        }
        return false;
    }
    m_strip->ShowNewHead(saved.frame);
    UpdatePageButtons();
    return true;
}

void CapturePanelBase::StampAll()
{
    // When nothing is queued, the run ends at once and the mode change is posted, without any busy
    // period.
    if (!m_saving.QueueStamping()) {
        QPointer<CapturePanelBase> self(this);
        platform::PostCall(this, [self] {
            if (self)
                self->Notify(CaptureNotify::ChangeMode, 0);
        });
        EndStampRun();
        return;
    }
    // Busy stays raised from here until OnStampNews ends the run.
    SetBusy(true);
    if (!m_saving.BeginStamping()) {
        // Nothing will report the end of this run: it ends here, the files unstamped.
        EndStampRun();
        if (ShowWarning(QString::fromUtf8("检查未能保存：图像文件的处理没有能开始。\n"
                                          "采集的图像仍然保留，可稍后重新保存。"),
                        QString::fromUtf8("保存检查")))
            SetBusy(false);
        return;
    }
    // The host is told that stamping started (0); EndStampRun later sends 1 to say it ended.
    if (m_control != nullptr)
        m_control->FireCallAPI(CallApi::kStamping, 0, 0);
}

void CapturePanelBase::OnStampNews(const CaptureSaver::StampNews& news)
{
    CaptureLibrary& library = CaptureLibrary::Instance();
    switch (news.kind) {
    // Each written file is reported on its own and does not end the run.
    case CaptureSaver::StampNews::Kind::FileWritten:
        if (m_control != nullptr) {
            m_control->FireSaveFile(news.text);
            m_control->FireEvenParam(ParamCode::kFileStudyUid, library.study.Get(StudyField::StudyInstanceUid));
        }
        return;
    case CaptureSaver::StampNews::Kind::RunFailed:
        // The study is not saved: no examination-done codes and no SaveOK, so the host
        // neither marks the examination done nor forgets the files that were not
        // written.
        EndStampRun();
        if (ShowWarning(news.text, QString::fromUtf8("保存检查")))
            SetBusy(false);
        return;
    case CaptureSaver::StampNews::Kind::RunSaved:
        break;
    }
    if (m_control != nullptr) {
        m_control->FireEvenParam(ParamCode::kSavedExamNumber, library.study.Get(StudyField::ExamNumber));
        m_control->FireEvenParam(ParamCode::kSavedStudyUid, library.study.Get(StudyField::StudyInstanceUid));
        m_control->FireEvenParam(ParamCode::kSavedStudyId, library.study.Get(StudyField::StudyId));
        m_control->FireEvenParam(ParamCode::kSavedPerformer, library.config.performer);
    }
    // The run is ended and busy cleared first; StampFinished is posted, so the host's SaveOK comes
    // after this handler returns.
    EndStampRun();
    SetBusy(false);
    QPointer<CapturePanelBase> self(this);
    platform::PostCall(this, [self] {
        if (self)
            self->Notify(CaptureNotify::StampFinished, 0);
    });
}

void CapturePanelBase::EndStampRun()
{
    if (m_control != nullptr)
        m_control->FireCallAPI(CallApi::kStamping, 1, 0);
}

bool CapturePanelBase::ShowWarning(const QString& text, const QString& caption)
{
    QPointer<CapturePanelBase> self(this);
    platform::ShowMessage(text, caption, platform::MessageBoxStyle::kOk | platform::MessageBoxStyle::kIconWarning, this);
    // The QPointer shows whether the panel was deleted while the message box was up; callers then
    // avoid touching it.
    return self != nullptr;
}

void CapturePanelBase::ClickAt(const QPoint& point)
{
    if (!m_strip->geometry().contains(point))
        return;
    // HitTest takes strip-local coordinates; a click that misses every frame does nothing.
    if (!m_strip->HitTest(point - m_strip->pos()))
        return;
    int choice = -1;
    {
        // The busy and modal scopes close before the choice is acted on, so the load or delete
        // runs outside them.
        BusyScope busy(*this, BusyAroundWork());
        CFrameActionDlg dialog(this);
        PanelModals::Scope modal(m_modals);
        if (dialog.exec() == QDialog::Accepted)
            choice = dialog.Choice();
    }
    // The selection is read after the dialog, and a null frame makes both actions skip.
    CapturedFrame* frame = m_strip->Nth(m_strip->Selected());
    if (frame != nullptr && choice == CFrameActionDlg::kLoad) {
        if (m_control != nullptr)
            m_control->FireLoadFile(frame->fileName);
        OnFrameLoaded();
    } else if (frame != nullptr && choice == CFrameActionDlg::kDelete) {
        m_strip->Delete(m_strip->Selected());
        if (CaptureSeriesRecord* series = CaptureLibrary::Instance().CurrentSeries())
            series->firstFrame = m_strip->Head();
    }
    UpdatePageButtons();
}

void CapturePanelBase::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ClickAt(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void CapturePanelBase::PatientList()
{
    BusyScope busy(*this, BusyAroundWork());
    if (m_control != nullptr) {
        // The host's capture is emptied before it is asked for the patient list.
        m_control->EmptyCapture();
        m_control->FireCallAPI(CallApi::kPatientList, 0, 0);
    }
}

void CapturePanelBase::ExamInformation()
{
    BusyScope busy(*this, BusyAroundWork());
    if (m_control != nullptr)
        m_control->FireCallAPI(CallApi::kExamSheet, 0, 0);
}

void CapturePanelBase::CloseRule()
{
    if (m_retired)
        return;
    // While the library holds any series, closing only brings up the exam sheet and the panel
    // stays open.
    if (!CaptureLibrary::Instance().series.empty()) {
        BusyScope busy(*this, BusyAroundWork());
        if (m_control != nullptr)
            m_control->FireCallAPI(CallApi::kExamSheet, 0, 0);
        return;
    }
    // Busy is set and never cleared here, so nothing new starts while the close is under way;
    // without a control the panel deletes itself.
    m_flags |= kBusy;
    if (m_control != nullptr)
        m_control->FireClose();
    else
        deleteLater();
}

void CapturePanelBase::closeEvent(QCloseEvent* event)
{
    // The close is always ignored here; CloseRule alone decides whether and how the panel ends.
    event->ignore();
    CloseRule();
}

void CapturePanelBase::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape do not end the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(event);
}

void CapturePanelBase::FootSwitch(bool down)
{
    if (!down) {
        m_flags &= ~kFootHeld;
        return;
    }
    // While the switch is held, repeated "down" reports are ignored, so one press starts at most
    // one capture.
    if ((m_flags & kFootHeld) != 0)
        return;
    m_flags |= kFootHeld;
    // A press while busy is consumed: the held bit is set anyway, so no capture starts until the
    // switch is released and pressed again.
    if (!IsBusy())
        StartCapture();
}

}  // namespace grapnel
