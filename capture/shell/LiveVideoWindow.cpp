#include "capture/shell/LiveVideoWindow.h"

#include "platform/loop/CallTarget.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// How long one delivery attempt of a sent notice waits before it checks whether
// the window is closing; a closing window joins device threads that may be
// sending to it.
constexpr std::chrono::milliseconds kSendSlice{50};
// Longest wait for one sent notice.
constexpr std::chrono::milliseconds kSendBound{5000};

int RoundUp4(int v) { return (v + 3) & ~3; }

// A back buffer of a megabyte or more lies in memory of its own, aligned to and
// marked for 2 MB pages (where the system grants them). Each frame is drawn a
// frame period after the last, when the buffer's address translations have left
// the processor's tables: in 4 KB pages a draw of 768 x 576 pays for over 400
// table walks, and the hardware's prefetch restarts at every 4 KB boundary.
constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kLargeBackBuffer = std::size_t(1) << 20;

struct Mapping {
    void* at;
    std::size_t size;
};

void Unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->at, mapping->size);
    delete mapping;
}

// A screen-format (32-bit) picture with rows on 64-byte boundaries; a plain
// heap picture when the memory cannot be mapped.
QImage NewBackBuffer(int width, int height)
{
    const qsizetype stride = (qsizetype(width) * 4 + 63) & ~qsizetype(63);
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    const bool large = bytes >= kLargeBackBuffer;
    const std::size_t page = large ? kLargePage : std::size_t(getpagesize());
    const std::size_t size = (bytes + page - 1) / page * page;
    // Mapped one large page longer than needed, so an aligned start lies inside;
    // the rest before and after it is given back.
    const std::size_t reserved = large ? size + kLargePage : size;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return QImage(width, height, QImage::Format_RGB32);
    auto* start = static_cast<char*>(raw);
    if (large) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
        start += (kLargePage - address % kLargePage) % kLargePage;
        if (start > raw)
            munmap(raw, std::size_t(start - static_cast<char*>(raw)));
        const std::size_t tail = reserved - std::size_t(start - static_cast<char*>(raw)) - size;
        if (tail > 0)
            munmap(start + size, tail);
        madvise(start, size, MADV_HUGEPAGE);
    }
    auto* mapping = new Mapping{start, size};
    QImage image(reinterpret_cast<uchar*>(start), width, height, stride, QImage::Format_RGB32, &Unmap, mapping);
    if (image.isNull()) {  // refused: the picture never owned the memory
        Unmap(mapping);
        return QImage(width, height, QImage::Format_RGB32);
    }
    return image;
}

}  // namespace

// What the device library holds as its window: a weak address of the window and
// a closing flag, so notices after the window began closing are refused.
struct LiveVideoWindow::Bridge {
    platform::CallTarget target;
    LiveVideoWindow* window = nullptr;
    std::atomic<bool> closing{false};

    bool Send(std::function<void()> call)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!closing.load()) {
            if (platform::SendCall(target, call, kSendSlice))
                return true;
            if (!target.IsAlive() || std::chrono::steady_clock::now() - start > kSendBound)
                return false;
        }
        return false;
    }

    static int Post(void* context, std::uint32_t message, std::int32_t w, std::int32_t l)
    {
        auto* bridge = static_cast<Bridge*>(context);
        if (bridge->closing.load())
            return 0;
        LiveVideoWindow* window = bridge->window;
        return platform::PostCall(bridge->target, [window, message, w, l] { window->HandleNotice(message, w, l); })
                   ? 1
                   : 0;
    }
    static int SendNotice(void* context, std::uint32_t message, std::int32_t w, std::int32_t l)
    {
        auto* bridge = static_cast<Bridge*>(context);
        LiveVideoWindow* window = bridge->window;
        return bridge->Send([window, message, w, l] { window->HandleNotice(message, w, l); }) ? 1 : 0;
    }
    static int Run(void* context, void (*fn)(void*), void* arg)
    {
        auto* bridge = static_cast<Bridge*>(context);
        return bridge->Send([fn, arg] { fn(arg); }) ? 1 : 0;
    }
};

LiveVideoWindow::LiveVideoWindow(QWidget* panel) : QWidget(panel), m_bridge(std::make_shared<Bridge>())
{
    m_bridge->target = platform::CallTarget(this);
    m_bridge->window = this;
    m_vxd.context = m_bridge.get();
    m_vxd.post = &Bridge::Post;
    m_vxd.send = &Bridge::SendNotice;
    m_vxd.run = &Bridge::Run;
    for (int i = 0; i < 256; ++i)
        std::memset(m_lut.data() + 4 * i, i, 4);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The panel receives the mouse and passes presses on (see CameraPanel).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

LiveVideoWindow::~LiveVideoWindow()
{
    m_bridge->closing = true;
    FreeCard();
}

bool LiveVideoWindow::BindDevice(const std::string& libraryName)
{
    FreeCard();
    m_card = std::make_shared<CImageCard>();
    const bool bound = m_card->Bind(libraryName, &m_vxd, this);
    if (bound) {
        RefreshInfo();
        Layout();
    }
    return bound;
}

void LiveVideoWindow::FreeCard()
{
    m_card.reset();
    m_dragging = false;
}

void LiveVideoWindow::RefreshInfo()
{
    if (m_card && m_card->IsBound())
        m_card->GetImageDeviceInfo(m_info);
}

void LiveVideoWindow::Status(int code)
{
    if (m_status)
        m_status(code);
}

void LiveVideoWindow::HandleNotice(std::uint32_t message, std::int32_t wParam, std::int32_t lParam)
{
    const bool pending = m_requested > m_served;
    switch (message) {
    case VXD_NOTICE_FRAME_SETUP:
        if (m_card) {
            if (m_card->SetUpFromDevice(wParam))
                RequestRedraw();
            Layout();
            ApplyLut();
            Status(1);
        }
        break;
    case VXD_NOTICE_GRAB_DONE:
        if (m_card && lParam == 0) {
            RequestRedraw();
            if (!pending)
                Status(2);
        }
        break;
    case VXD_NOTICE_FORMAT:
        if (m_card && m_card->IsBound()) {
            m_card->RefreshFromDevice(wParam);
            RequestRedraw();
            RefreshInfo();
            Status(0);
        }
        break;
    case VXD_NOTICE_NEW_FRAME:
        RequestRedraw();
        if (!pending)
            Status(3);
        break;
    case VXD_NOTICE_REFRESH:
        if (!pending) {
            ++m_requested;
            Redraw();
        }
        if (m_card && m_card->IsBound()) {
            RefreshInfo();
            Status(4);
        }
        break;
    case VXD_NOTICE_REDRAW:
        RequestRedraw();
        break;
    case VXD_NOTICE_LAYOUT:
        if (wParam == 0)
            RequestRedraw();
        else if (wParam == 1)
            Layout();
        else if (wParam == 1111)
            Redraw();
        break;
    case VXD_NOTICE_LUT:
        if (m_card) {
            ApplyLut();
            Layout();
            Status(5);
        }
        break;
    default:  // 0x4CE and anything else: nothing
        break;
    }
}

void LiveVideoWindow::RequestRedraw()
{
    if (m_requested > m_served)
        return;
    ++m_requested;
    platform::PostCall(this, [this] { HandleNotice(VXD_NOTICE_LAYOUT, 1111, 0); });
}

void LiveVideoWindow::Redraw()
{
    if (!m_back.isNull() && m_requested != m_served) {
        m_served = m_requested;
        // The card writes every pixel it is given, picture and black margins: the
        // back buffer is not cleared first, so each frame is written once.
        if (m_card)
            m_card->Draw(m_back, width(), height());
        else
            m_back.fill(Qt::black);
    }
    update();
}

void LiveVideoWindow::paintEvent(QPaintEvent*)
{
    if (m_back.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_back, QRect(0, 0, width(), height()));
}

void LiveVideoWindow::Layout()
{
    if (m_card && m_card->HasPicture() && parentWidget() != nullptr) {
        const LiveSize zoomed = ZoomedSize(m_card->Width(), m_card->Height(), m_card->Zoom());
        const LiveRect r = LayoutLiveWindow(zoomed, parentWidget()->width(), parentWidget()->height());
        setGeometry(r.x, r.y, r.width, r.height);
        show();
        if (r.width > 0 && r.height > 0) {
            m_back = NewBackBuffer(RoundUp4(r.width), RoundUp4(r.height));
            m_back.fill(Qt::black);
        }
    }
    RequestRedraw();
}

void LiveVideoWindow::SetLut(const std::uint8_t* bytes) { std::memcpy(m_lut.data(), bytes, m_lut.size()); }

void LiveVideoWindow::ApplyLut()
{
    if (!m_card || !m_card->IsBound())
        return;
    RefreshInfo();
    if (m_info.StoreBitsPerPixel() == 8) {
        m_card->Entries()->WriteImageLut(m_lut.data());
        m_card->Entries()->UpDate();
    }
}

void LiveVideoWindow::DragPress(const QPoint& at)
{
    if (!m_card || m_dragging || QWidget::mouseGrabber() != nullptr)
        return;
    const LiveSize zoomed = ZoomedSize(m_card->Width(), m_card->Height(), m_card->Zoom());
    if (zoomed.width <= width() && zoomed.height <= height())
        return;
    m_dragging = true;
    m_dragPoint = at;
}

void LiveVideoWindow::DragMove(const QPoint& at)
{
    if (!m_dragging || !m_card)
        return;
    const LiveZoom z = m_card->Zoom().Sane();
    m_card->PanX() += (m_dragPoint.x() - at.x()) * z.xDenominator / z.xNumerator;
    m_card->PanY() += (m_dragPoint.y() - at.y()) * z.yDenominator / z.yNumerator;
    RequestRedraw();
    m_dragPoint = at;
}

void LiveVideoWindow::DragRelease() { m_dragging = false; }
