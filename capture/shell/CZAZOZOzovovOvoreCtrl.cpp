/*
 * Gives an automation host a frame-grabber device through a CameraPanel that this control creates
 * and deletes. SelectDevice must run first: every other member reaches the card through panel,
 * window and card, and answers FALSE, 0 or -1 while any link is missing. Frame commands go to the
 * card as HardwareContorl calls with packed integer arguments. Each member that puts frames in the
 * store then updates m_captured, and CreateFile and GetIcon read from that copy rather than the
 * live store. CloseDevice, which the destructor and SelectDevice also call, deletes the panel and
 * clears m_captured together.
 */
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"

#include "capture/shell/CameraPanel.h"
#include "capture/shell/DicomEditObject.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/loop/IMessageBox.h"
#include "platform/settings/AtomicFile.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

CZAZOZOzovovOvoreCtrl::CZAZOZOzovovOvoreCtrl() { setObjectName("ZAZOZOzovovOvore"); }

CZAZOZOzovovOvoreCtrl::~CZAZOZOzovovOvoreCtrl() { CloseDevice(); }

const platform::DispatchTable& CZAZOZOzovovOvoreCtrl::Dispatch()
{
    using C = CZAZOZOzovovOvoreCtrl;
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Method(1, "SelectDevice", &C::SelectDevice)
                                                     .Method(2, "LoadConfig", &C::LoadConfig)
                                                     .Method(3, "Setup", &C::Setup)
                                                     .Method(4, "AllocFrame", &C::AllocFrame)
                                                     .Method(5, "SelectFrame", &C::SelectFrame)
                                                     .Method(6, "GrabFrame", &C::GrabFrame)
                                                     .Method(7, "CreateFile", &C::CreateFile)
                                                     .Method(8, "GetInfo", &C::GetInfo)
                                                     .Method(9, "SetZoom", &C::SetZoom)
                                                     .Method(10, "CloseDevice", &C::CloseDevice)
                                                     .Method(11, "SetColor", &C::SetColor)
                                                     .Method(12, "SaveColor", &C::SaveColor)
                                                     .Method(13, "LoadColor", &C::LoadColor)
                                                     .Method(14, "Shoot", &C::Shoot)
                                                     .Method(15, "SubImage", &C::SubImage)
                                                     .Method(16, "AddImage", &C::AddImage)
                                                     .Method(17, "GetIcon", &C::GetIcon)
                                                     .Method(18, "SetDIB", &C::SetDIB)
                                                     .Method(19, "GetDIB", &C::GetDIB)
                                                     .Method(20, "PlayBackFrom", &C::PlayBackFrom)
                                                     .Method(-552, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

const platform::EventSet& CZAZOZOzovovOvoreCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{{kOnClick, "OnClick", {VarType::I2}},
                                           {kDeviceStatus, "DeviceStatus", {VarType::I4}}};
    return events;
}

// Resolved on every call, so members see nullptr right after CloseDevice.
LiveVideoWindow* CZAZOZOzovovOvoreCtrl::Window() const { return m_panel != nullptr ? m_panel->Window() : nullptr; }

// AnyCard needs only a card, while ReadyCard needs the window to report the card ready; members
// that drive the hardware use ReadyCard.
CImageCard* CZAZOZOzovovOvoreCtrl::AnyCard() const { return Window() != nullptr ? Window()->Card() : nullptr; }

CImageCard* CZAZOZOzovovOvoreCtrl::ReadyCard() const
{
    return Window() != nullptr ? Window()->ReadyCard() : nullptr;
}

bool CZAZOZOzovovOvoreCtrl::SelectDevice(const QString& device)
{
    // Any previous panel and its captured copies are dropped before a new device is bound.
    CloseDevice();
    m_panel = new CameraPanel(this);
    // Only the press half of the click is delivered, so the host gets one OnClick per click.
    m_panel->SetClickSink([this](bool press, const QPoint& at) {
        // A right click on the panel reaches the control as a left click.
        QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(at),
                          mapToGlobal(QPointF(at)), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        if (press)
            mousePressEvent(&event);
    });
    LiveVideoWindow* window = m_panel->Window();
    // Device status codes reach the host unchanged as DeviceStatus events.
    window->SetStatusSink([this](int code) { FireEvent(kDeviceStatus, code); });
    if (window->BindDevice(Utf8(device)))
        return true;
    // The card from the failed bind is freed before the fallback library is tried. When both binds
    // fail, the panel stays open, and FALSE is answered.
    window->FreeCard();
    if (window->BindDevice("Pewterly.dll"))
        return true;
    LOG_WARNING("SelectDevice: neither \"" << Utf8(device) << "\" nor Pewterly is bound");
    return false;
}

bool CZAZOZOzovovOvoreCtrl::LoadConfig(const QString& config)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return false;
    std::FILE* file = std::fopen(Utf8(config).c_str(), "r+b");
    if (file == nullptr)
        return false;
    // Mode 0 hands the open file to the card to read settings from. The answer is true once the
    // file opened, whatever the card did with it.
    card->HardwareContorl(VXD_CMD_SETTINGS_FILE, 0, reinterpret_cast<std::intptr_t>(file));
    std::fclose(file);
    return true;
}

bool CZAZOZOzovovOvoreCtrl::Setup(const QString& config)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return false;
    // The settings dialog is shown before the file is opened, so it appears even when the path
    // cannot be written.
    card->HardwareContorl(VXD_CMD_SETTINGS_DIALOG, 0, reinterpret_cast<std::intptr_t>(this));
    std::FILE* file = std::fopen(Utf8(config).c_str(), "w+b");
    if (file == nullptr)
        return false;
    // Mode 1 has the card write its settings into the file, which w+b has already truncated. The
    // answer depends only on whether the file closes cleanly.
    card->HardwareContorl(VXD_CMD_SETTINGS_FILE, 1, reinterpret_cast<std::intptr_t>(file));
    return std::fclose(file) == 0;
}

long CZAZOZOzovovOvoreCtrl::AllocFrame(long frame)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return 0;
    DeviceInfoBlock block;
    card->GetImageDeviceInfo(block);
    // The request is clamped to the card's capacity: asking for 100 frames with room for 64
    // allocates 64 and answers 64.
    const long n = std::min<long>(frame, block.LargestFrameCount());
    card->HardwareContorl(VXD_CMD_ALLOCATE, -1, n);
    // m_captured is brought into line with the new store size.
    m_captured.Follow(*card);
    return n;
}

long CZAZOZOzovovOvoreCtrl::SelectFrame(long frame)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return -1;
    DeviceInfoBlock block;
    card->GetImageDeviceInfo(block);
    // The frame is switched only when the store holds more than one frame and the index is in
    // range. With 5 frames held, frame 5 is ignored and the current frame is answered.
    if (block.FramesHeld() > 1 && frame >= 0 && frame < block.FramesHeld())
        card->HardwareContorl(VXD_CMD_SELECT_FRAME, 0, frame);
    // Info is read again so the answer is the card's actual current frame, not the requested one.
    card->GetImageDeviceInfo(block);
    return block.CurrentFrame();
}

long CZAZOZOzovovOvoreCtrl::GrabFrame(long totle, long frame, long wait)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return -1;
    DeviceInfoBlock block;
    card->GetImageDeviceInfo(block);
    // The grabbed frames are copied out before anything else can run on this
    // thread (a live device's frames reach the store through it).
    if (totle < 2) {
        // A single grab goes to the given frame, or to the card's single-grab frame when frame is
        // -1.
        const int target = frame == -1 ? block.SingleGrabFrame() : int(frame);
        card->HardwareContorl(VXD_CMD_GRAB_ONE, target, 0);
        m_captured.Keep(*card, target, 1);
        return 1;
    }
    // A sequence packs wait into the high 16 bits and the count into the low 16. totle 10 with
    // wait 3 gives (3 << 16) | 10 = 196618.
    card->HardwareContorl(VXD_CMD_GRAB_SEQUENCE, int(frame),
                          (std::intptr_t(wait & 0xFFFF) << 16) | std::intptr_t(totle & 0xFFFF));
    // The grabbed frames are kept starting at frame, or at 0 when frame is negative, for the same
    // 16-bit count.
    m_captured.Keep(*card, std::max(0, int(frame)), int(totle & 0xFFFF));
    card->GetImageDeviceInfo(block);
    return block.FramesHeld();
}

long CZAZOZOzovovOvoreCtrl::GrabLiveFrame()
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return -1;
    DeviceInfoBlock block;
    card->GetImageDeviceInfo(block);
    // The live picture goes into the single-grab frame, and m_captured is not updated, so
    // CreateFile still sees the last capture.
    card->HardwareContorl(VXD_CMD_GRAB_ONE, block.SingleGrabFrame(), 0);
    return 1;
}

long CZAZOZOzovovOvoreCtrl::CreateFile()
{
    LiveVideoWindow* window = Window();
    if (window == nullptr || window->ReadyCard() == nullptr)
        return 0;
    auto object = std::make_shared<DicomEditObject>();
    // The snapshot is taken against the ready card, and a missing snapshot or a failed build
    // answers 0.
    const std::shared_ptr<IImageDevice> frames = m_captured.Snapshot(*window->ReadyCard());
    if (!frames || !object->CreateFromFrames(frames))
        return 0;
    // The host owns the handle until the file shell writes or cancels it.
    return long(platform::HandleTable::Instance().Add(platform::HandleKind::DicomEdit, std::move(object)));
}

long CZAZOZOzovovOvoreCtrl::GetInfo(std::int16_t index)
{
    if (m_panel == nullptr)
        return -1;
    DeviceInfoBlock block;
    // Without a ready card the block stays default-constructed, yet indexes 0 and 1 still answer
    // 8.
    if (CImageCard* card = ReadyCard())
        card->GetImageDeviceInfo(block);
    switch (index) {
    case 0:
    case 1:
        return 8;
    case kInfoFrameHeight:
        return block.StoreRows();
    case kInfoFrameWidth:
        return block.StoreColumns();
    case kInfoBytesPerPixel:
        // Bits are turned into bytes by whole division, so 24 bits per pixel gives 3 and 12 gives
        // 1.
        return block.StoreBitsPerPixel() / 8;
    case kInfoCurrentFrame:
        return block.CurrentFrame();
    case kInfoFramesHeld:
        return block.FramesHeld();
    case kInfoCapacity:
        return block.LargestFrameCount();
    default:
        return -1;
    }
}

long CZAZOZOzovovOvoreCtrl::SetZoom(long x, long y, long f)
{
    if (CImageCard* card = AnyCard()) {
        LiveZoom& zoom = card->Zoom();
        // f of -1 resets the zoom: both numerators go to 1000 and mirror to 0. Otherwise x, y and
        // f are taken as given, and Sane normalizes the result in both cases.
        if (f == -1) {
            zoom.mirror = 0;
            zoom.xNumerator = zoom.yNumerator = 1000;
        } else {
            zoom.xNumerator = int(x);
            zoom.yNumerator = int(y);
            zoom.mirror = int(f);
        }
        zoom = zoom.Sane();
        Window()->Layout();
    }
    // Answers -1 in every case, with or without a card.
    return -1;
}

void CZAZOZOzovovOvoreCtrl::CloseDevice()
{
    // Deleting the panel releases the window, card and library it owns. m_panel is then null, so a
    // second call deletes nothing and clears m_captured again.
    delete m_panel;
    m_panel = nullptr;
    m_captured.Clear();
}

bool CZAZOZOzovovOvoreCtrl::SetColor(long hd)
{
    LiveVideoWindow* window = Window();
    platform::LockedMemory memory = platform::GlobalMemory::Lock(platform::Handle(hd));
    // The handle must lock to a block of at least 1,024 bytes; anything else is refused before the
    // window is touched.
    if (!memory || memory.Size() < 1024) {
        LOG_WARNING("SetColor: " << hd << " is no palette block of 1,024 bytes");
        return false;
    }
    // Without a window the block is still accepted and true is answered.
    if (window != nullptr) {
        window->SetLut(memory.Data());
        window->ApplyLut();
    }
    return true;
}

bool CZAZOZOzovovOvoreCtrl::SaveColor(const QString& filename)
{
    LiveVideoWindow* window = Window();
    if (window == nullptr)
        return false;
    const auto& lut = window->Lut();
    // The LUT's bytes are written as they are, through an atomic write, so a failed save does not
    // leave a partial file at the path.
    const platform::Status status =
        platform::WriteFileAtomically(Utf8(filename), std::string_view(reinterpret_cast<const char*>(lut.data()), lut.size()));
    if (!status.ok()) {
        LOG_WARNING("SaveColor: " << status.text());
        return false;
    }
    return true;
}

bool CZAZOZOzovovOvoreCtrl::LoadColor(const QString& filename)
{
    LiveVideoWindow* window = Window();
    if (window == nullptr)
        return false;
    std::ifstream in(Utf8(filename), std::ios::binary);
    std::array<std::uint8_t, 1024> bytes{};
    // Exactly 1,024 bytes are read, and a longer file's remaining bytes are ignored.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return false;  // missing or shorter than a LUT: the LUT stays
    window->SetLut(bytes.data());
    return true;
}

bool CZAZOZOzovovOvoreCtrl::Shoot(long flags)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return false;
    const QPoint screen = Window()->mapToGlobal(QPoint(card->OriginX(), card->OriginY()));
    // flags 1 selects card mode 2, and any other value selects 4. The card origin's screen point
    // is packed y high, x low: (100, 50) gives (50 << 16) | 100 = 3276900.
    card->HardwareContorl(VXD_CMD_SHOOT, flags == 1 ? 2 : 4,
                          (std::intptr_t(screen.y() & 0xFFFF) << 16) | std::intptr_t(screen.x() & 0xFFFF));
    // The panel is the timer's context object, so Qt drops the repaint if CloseDevice deletes the
    // panel within the 40 ms.
    QTimer::singleShot(40, m_panel, [panel = m_panel] { panel->update(); });
    return true;
}

bool CZAZOZOzovovOvoreCtrl::SubImage(long, long, long, long) { return true; }

bool CZAZOZOzovovOvoreCtrl::AddImage(long, long totle)
{
    CImageCard* card = AnyCard();
    // The card averages totle frames into its current frame, and the copy in m_captured is
    // refreshed to match.
    if (card == nullptr || !card->AddImage(int(totle)))
        return false;
    m_captured.KeepCurrent(*card);  // the average replaced the current frame
    return true;
}

long CZAZOZOzovovOvoreCtrl::GetIcon()
{
    CImageCard* card = AnyCard();
    if (card == nullptr)
        return 0;
    // For a bound card, the icon is made from the captured copy when one exists. Otherwise the
    // card's own icon handle is answered.
    if (card->IsBound())
        if (const platform::Handle icon = m_captured.Icon(*card))
            return long(icon);
    return long(card->GetIcon());
}

bool CZAZOZOzovovOvoreCtrl::SetDIB(long hDib, long totle, long pos)
{
    CImageCard* card = ReadyCard();
    // The host's DIB is written into the store at pos, and the current frame is then captured so
    // CreateFile sees it.
    if (card == nullptr || !card->SetDIB(platform::Handle(hDib), int(totle), int(pos)))
        return false;
    m_captured.KeepCurrent(*card);  // the frame the host wrote
    return true;
}

long CZAZOZOzovovOvoreCtrl::GetDIB()
{
    CImageCard* card = AnyCard();
    // The card's DIB handle is answered, or 0 without a card.
    return card != nullptr ? long(card->GetDIB()) : 0;
}

bool CZAZOZOzovovOvoreCtrl::PlayBackFrom(long pos)
{
    CImageCard* card = ReadyCard();
    if (card == nullptr)
        return false;
    DeviceInfoBlock block;
    card->GetImageDeviceInfo(block);
    // Playback needs more than one frame held and a start inside them.
    if (block.FramesHeld() <= 1 || pos < 0 || pos >= block.FramesHeld())
        return false;
    // The start frame is sent as -pos - 2, so pos 0 becomes -2 and pos 3 becomes -5.
    card->HardwareContorl(VXD_CMD_PLAY, int(-pos - 2), 0);
    return true;
}

void CZAZOZOzovovOvoreCtrl::AboutBox()
{
    platform::ShowMessage("ZAZOZOzovovOvore Control, Version 1.0", "About ZAZOZOzovovOvore Control");
}

void CZAZOZOzovovOvoreCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, "CAMEAR");
}

void CZAZOZOzovovOvoreCtrl::resizeEvent(QResizeEvent*)
{
    // The panel resizes itself to follow the control whenever the control's size changes.
    if (m_panel != nullptr)
        m_panel->FollowControl();
}

void CZAZOZOzovovOvoreCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only a left press fires OnClick, always with the value 1. This includes the presses the
    // panel forwards from right clicks.
    if (event->button() == Qt::LeftButton)
        FireEvent(kOnClick, std::int16_t(1));
}
