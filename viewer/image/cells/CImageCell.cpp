#include "viewer/image/cells/CImageCell.h"

#include "viewer/image/CImageObject.h"
#include "viewer/image/UnshownPictureText.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/annotation/ShapeProperties.h"
#include "viewer/image/cells/CFrameBar.h"
#include "viewer/image/cells/CPixelProbeDlg.h"
#include "viewer/image/cells/FrameStep.h"
#include "viewer/image/loading/PictureProblem.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>

namespace {

// One display frame at 60 Hz: a picture that arrives within it replaces the
// placeholder before the placeholder was ever painted.
std::atomic<int> g_placeholderDelayMs{16};

constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kYellow = 0x00FFFF;
constexpr ColorRef kWhite = 0xFFFFFF;

Rect Shrunk(const Rect& r, int by) { return Rect{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())); }

// One-pixel frame inside a rectangle (the platform's FrameRect).
void FrameRect(QPainter& painter, const Rect& r, ColorRef colour) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    const QColor c = ToQColor(colour);
    painter.fillRect(r.left, r.top, r.Width(), 1, c);
    painter.fillRect(r.left, r.bottom - 1, r.Width(), 1, c);
    painter.fillRect(r.left, r.top, 1, r.Height(), c);
    painter.fillRect(r.right - 1, r.top, 1, r.Height(), c);
}

// The frame caption's place: centred at the top, or, in a cell so narrow that
// a corner text of the top reaches under it, moved down below those texts
// while it still fits above the bottom.
QPoint FrameCaptionPlace(QRect caption, const std::vector<QRect>& topTexts, int bottom) {
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& text : topTexts) {
            if (!caption.intersects(text)) continue;
            if (text.bottom() + 1 + caption.height() > bottom) return caption.topLeft();
            caption.moveTop(text.bottom() + 1);
            moved = true;
        }
    }
    return caption.topLeft();
}
}  // namespace

Rect CImageCell::GridRect(int W, int H, int columns, int rows, int index) {
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    const int cw = std::max(0, (W / columns - 1) / 4 * 4);
    const int ch = std::max(0, (H / rows - 1) / 4 * 4);
    const int gx = (W - columns * cw) / (columns + 1);
    const int gy = (H - rows * ch) / (rows + 1);
    const int mx = (W - (columns + 1) * gx - columns * cw) / 2;
    const int my = (H - (rows + 1) * gy - rows * ch) / 2;
    const int c = index % columns, r = index / columns;
    const int left = mx + gx + c * (cw + gx), top = my + gy + r * (ch + gy);
    return Rect{left, top, left + cw, top + ch};
}

Rect CImageCell::MagnifierBox(const Rect& P, QPoint point) {
    const int dx = std::min(point.x() - P.left, P.right - point.x());
    const int w = std::max(dx, 200) < P.Width() / 2 ? std::max(dx, 200) : P.Width() / 2;
    const int dy = std::min(point.y() - P.top, P.bottom - point.y());
    const int h = std::max(dy, 200) < P.Height() / 2 ? std::max(dy, 200) : P.Height() / 2;
    int x0 = point.x() - w / 2;
    x0 = std::max(x0, 0) < P.right - w - 1 ? std::max(x0, 0) : P.right - w - 1;
    if (x0 < 0) x0 = 0;
    int y0 = point.y() - h / 2;
    y0 = std::max(y0, 0) < P.bottom - h - 1 ? std::max(y0, 0) : P.bottom - h - 1;
    if (y0 < 0) y0 = 0;
    return Rect{x0, y0, x0 + w, y0 + h};
}

CImageCell::CImageCell(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image)
    : CImageCell(parent, host, columns, rows, index, image, true) {}

CImageCell::CImageCell(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image,
                       bool frameBar)
    : QWidget(parent), m_columns(std::max(1, columns)), m_rows(std::max(1, rows)), m_index(index), m_host(host),
      m_image(image), m_frameBarAllowed(frameBar) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_runProbe = [](CImageCell& cell) {
        CPixelProbeDlg probe(&cell);
        probe.exec();
    };
    const QSize size = parent != nullptr ? parent->size() : QSize(0, 0);
    const Rect r = GridRect(size.width(), size.height(), m_columns, m_rows, m_index);
    if (m_image != nullptr) {
        m_layer = std::make_unique<CDrawScreen>(this);
        if (!m_image->m_overlayString.empty()) m_layer->LoadOverlay(m_image->m_overlayString);
    }
    setGeometry(ToQRect(r));
    m_window = QImage(std::max(1, r.Width()), std::max(1, r.Height()), QImage::Format_RGB32);
    m_window.fill(ToQColor(OutlineColor));
    show();
    Redraw();
}

CImageCell::~CImageCell() {
    if (m_layer) CShapeTool::ForgetLayer(m_layer.get());
    WriteBackLayer();
    ReleaseCapture();
    m_layer.reset();
    m_pendingTexts.clear();
    DropPicture();
    m_frameBar.reset();
    m_cineBar.reset();
}

void CImageCell::WriteBackLayer() {
    if (m_image == nullptr || !m_layer) return;
    std::string overlay;
    m_layer->SaveOverlay(overlay);
    // No shapes before and none after is no change.
    if (overlay == "|O" && m_image->m_overlayString.empty()) return;
    if (overlay != m_image->m_overlayString) {
        m_image->m_overlayString = overlay;
        m_image->SetFlags(kImageModified);
    }
}

// The layer converts between image and window pixels about the area the picture
// is centred in: the picture area, so shapes on an image with a frame bar or a
// cine bar land on the image pixels under the mouse, as without one.
Rect CImageCell::ClientRect() const { return PictureArea(); }

Rect CImageCell::PictureArea() const {
    Rect r{0, 0, width(), height()};
    if (m_cineBar) r.bottom -= m_cineBar->height();
    else if (m_frameBar) r.bottom -= m_frameBar->height();
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

void CImageCell::InvalidateRect(const Rect& rect) {
    const Rect r = NormalizedRect(rect);
    m_dirty += ToQRect(r);
    update(ToQRect(r));
}

void CImageCell::InvalidateAll() {
    m_dirty += rect();
    update();
}

void CImageCell::SetCapture() {
    mouse_capture::Set(this);
    if (isVisible()) grabMouse();
}

void CImageCell::ReleaseCapture() {
    if (mouse_capture::Holder() != this) return;
    mouse_capture::Release(this);
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

void CImageCell::PostEditShape(std::unique_ptr<CDrawText> text) {
    if (!text) return;
    CDrawText* raw = text.get();
    m_pendingTexts.push_back(std::move(text));
    // Queued: the sheet opens after the mouse message that made the text. The
    // cell owns the text meanwhile; when the cell goes first, the call is dropped.
    QMetaObject::invokeMethod(
        this, [this, raw] { OnViewUpdate(VU_EDIT_SHAPE, reinterpret_cast<intptr_t>(raw)); }, Qt::QueuedConnection);
}

bool CImageCell::IsMarked() const { return m_image != nullptr && (m_image->Flags() & kImageMarked) != 0; }

int CImageCell::IsUnmarked() const {
    if (m_image == nullptr) return 0;
    return (m_image->Flags() & kImageMarked) ? 0 : 1;
}

ColorRef CImageCell::FrameColour() const {
    if (m_cellFlags & kCellHighlighted) return kRed;
    if (IsMarked()) return kYellow;
    return kWhite;
}

bool CImageCell::CtrlDown() const {
    if (m_inEvent) return (m_eventKeys & MK_CONTROL) != 0;
    return (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
}

int CImageCell::Tool() const { return m_host != nullptr ? ViewStateTool(m_host->ViewState()) : 0; }

bool CImageCell::OverlayHidden() const { return m_host != nullptr && ViewStateOverlayHidden(m_host->ViewState()); }

void CImageCell::Mark(bool toggle, bool exclusive) {
    if (m_image == nullptr || !m_image->IsLoaded() || m_image->IsBusy()) return;
    const intptr_t image = reinterpret_cast<intptr_t>(m_image);
    if (toggle) {
        if (m_image->Flags() & kImageMarked) m_image->ClearFlags(kImageMarked);
        else m_image->SetFlags(kImageMarked);
        if (exclusive && !CtrlDown() && m_host) m_host->SendToScreen(ViewMessage::Update, VU_UNMARK_OTHERS, image);
        DrawFrame();
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_CURRENT_CHANGED, image);
    } else if (!(m_image->Flags() & kImageMarked)) {
        m_image->SetFlags(kImageMarked);
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_UNMARK_OTHERS, image);
        DrawFrame();
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_CURRENT_CHANGED, image);
    }
}

void CImageCell::SetHighlight(bool on) {
    if (m_image == nullptr) return;
    const uint32_t flags = on ? (m_cellFlags | kCellHighlighted) : (m_cellFlags & ~kCellHighlighted);
    if (flags == m_cellFlags) return;
    m_cellFlags = flags;
    DrawFrame();
}

void CImageCell::UpdateFont(int m) {
    const int parentWidth = parentWidget() != nullptr ? parentWidget()->width() : 0;
    int h = parentWidth > 0 ? MulDiv(OverlayBaseFontHeight, m, parentWidth) : 2;
    if (h < 0) h = 2;
    OverlayLineHeight = 4 * h / 3;
    CViewFont* font = OverlayFont();
    if (font == nullptr || font->Height() == h) return;
    font->SetFont(font->Face(), std::max(2, h));
}

bool CImageCell::EnsurePicture(const Rect& area) {
    if (area.Width() <= 0 || area.Height() <= 0) return false;
    if (m_picture.isNull() || m_picture.width() != area.Width() || m_picture.height() != area.Height()) {
        m_picture = QImage(area.Width(), area.Height(), QImage::Format_RGB32);
        if (m_picture.isNull()) return false;
    } else if (!m_picture.isDetached()) {
        // The window still shows the last picture: draw the new one into the
        // spare buffer rather than into a copy of the old one.
        if (m_spare.size() == m_picture.size() && m_spare.isDetached()) std::swap(m_picture, m_spare);
        else m_picture = QImage(area.Width(), area.Height(), QImage::Format_RGB32);
        if (m_picture.isNull()) return false;
    }
    return true;
}

void CImageCell::FillClient() {
    if (m_window.size() != size()) m_window = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_window.fill(ToQColor(OutlineColor));
    update();
}

void CImageCell::SetPlaceholderDelayMs(int ms) { g_placeholderDelayMs = std::max(0, ms); }

int CImageCell::PlaceholderDelayMs() { return g_placeholderDelayMs.load(); }

void CImageCell::Present() {
    if (m_window.size() != size()) m_window = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_dirty = QRegion();
    // What the window shows now is newer than any placeholder still waiting.
    m_placeholderPaint.stop();
    update();
}

bool CImageCell::ShowsPlaceholder() const {
    if (m_image == nullptr || OverlayFont() == nullptr) return false;
    const uint32_t flags = m_image->Flags();
    // A failed image's words are final: they are painted at once, as a picture is.
    return (!(flags & kImageLoaded) && !(flags & kImageLoadFailed)) || (flags & kImageBusy);
}

bool CImageCell::SettlePlaceholder() {
    // The frame bar was brought up to date by the redraw that deferred the
    // placeholder; this may run inside a paint, where no child is made.
    if (!m_placeholderPaint.isActive()) return false;
    m_placeholderPaint.stop();
    Compose();
    return true;
}

void CImageCell::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_placeholderPaint.timerId()) return QWidget::timerEvent(event);
    m_placeholderPaint.stop();
    // As a redraw now: the image may have become drawable meanwhile.
    UpdateFrameBar();
    Compose();
    Present();
}

void CImageCell::WindowCaption(QPainter& painter, const Rect& box, bool padded) {
    const QFontMetrics metrics(painter.font());
    // Drawn also while the window/level thread holds the image (a window drag's
    // redraw), which may narrow an 8-bit picture's width meanwhile: it stores the
    // narrowed width atomically, and the window is read here the same way.
    const int centre = std::atomic_ref<int>(m_image->m_windowCentre).load(std::memory_order_relaxed);
    const int windowWidth = std::atomic_ref<int>(m_image->m_windowWidth).load(std::memory_order_relaxed);
    const QString level = padded ? QString::asprintf("L:%4d", centre) : QString::asprintf("L:%d", centre);
    const QString width = padded ? QString::asprintf("W:%4d", windowWidth) : QString::asprintf("W:%d", windowWidth);
    const int y = box.bottom - metrics.height();
    TextOutOutlined(painter, box.right - metrics.horizontalAdvance(level) - 10, y, level);
    TextOutOutlined(painter, box.right - metrics.horizontalAdvance(width) - 10,
                    y - (level.isEmpty() ? 0 : OverlayLineHeight), width);
}

void CImageCell::SetLayerGeometry() {
    const double scale = m_image->m_displayScale;
    m_layer->m_viewWidth = int(m_image->m_decodedWidth * scale);
    m_layer->m_viewHeight = int(m_image->m_decodedHeight * scale);
    m_layer->m_cx = m_image->m_centreX;
    m_layer->m_cy = m_image->m_centreY;
    m_layer->SetOrigin(m_image->m_panX, m_image->m_panY);
    m_layer->SetZoom(scale);
    const uint32_t flags = m_image->Flags();
    uint32_t orientation = uint32_t(m_image->QuarterTurns());
    if (flags & kImageFlipVertical) orientation |= kOrientationFlipVertical;
    if (flags & kImageFlipHorizontal) orientation |= kOrientationFlipHorizontal;
    m_layer->SetOrientation(orientation);
    // The image pixels of a reduced picture are larger than the stored ones.
    const double decode = m_image->m_decodeScale > 0 ? m_image->m_decodeScale : 1.0;
    if (m_image->m_rowSpacing != 0) m_layer->m_measureScale = m_image->m_rowSpacing / decode;
    else if (m_image->m_measureScale != 0) m_layer->m_measureScale = m_image->m_measureScale / decode;
}

void CImageCell::Redraw() {
    UpdateFrameBar();
    if (PlaceholderDelayMs() > 0 && ShowsPlaceholder()) {
        // "Loading ..." or "Waiting ...": composed and painted when the delay
        // ends (or when the cell is painted, magnified or given a text first);
        // a picture of the image that comes within the delay replaces it
        // unseen. A second placeholder keeps the first one's deadline.
        if (!m_placeholderPaint.isActive()) m_placeholderPaint.start(PlaceholderDelayMs(), Qt::PreciseTimer, this);
        return;
    }
    Compose();
    Present();
}

void CImageCell::Compose() {
    const Rect area = PictureArea();
    if (!EnsurePicture(area)) return;
    QPainter painter(&m_picture);
    const Rect inner = Shrunk(area, 1);
    UpdateFont(std::min(inner.Width(), inner.Height()));
    bool filled = false;
    if (CViewFont* font = OverlayFont()) {
        painter.setFont(font->Font());
        painter.setPen(ToQColor(OverlayTextColor));
        painter.setBackgroundMode(Qt::TransparentMode);
        const QFontMetrics metrics(painter.font());
        QString status = QStringLiteral("...");
        QString brief;  // of a picture that cannot be shown: why, in brief
        std::vector<QRect> topTexts;
        if (m_image != nullptr && !m_image->IsLoaded()) {
            status = QStringLiteral("Loading ...");
            // An image that failed to load says why (its words are written under the busy bit).
            if (m_image->Flags() & kImageLoadFailed) {
                if (m_image->TryAcquireBusy()) {
                    const PictureProblem problem = ProblemOf(*m_image);
                    status = QString::fromStdString(problem.words);
                    brief = QString::fromStdString(problem.brief);
                    m_image->ReleaseBusy();
                } else {
                    status = QStringLiteral("Waiting ...");
                }
            }
        } else if (m_image != nullptr && m_image->TryAcquireBusy()) {
            // A frame that did not decode is not drawn: the cell says why instead,
            // and shows no window of it.
            const PictureProblem problem = ProblemOf(*m_image);
            status = QString::fromStdString(problem.words);
            brief = QString::fromStdString(problem.brief);
            const bool picture = status.isEmpty();
            if (picture) {
                DrawPictureOnBlack(painter, inner);
            } else {
                m_image->DrawFit(nullptr, inner);  // the layer's geometry all the same
                painter.fillRect(m_picture.rect(), ToQColor(OutlineColor));
            }
            filled = true;
            if (m_layer) SetLayerGeometry();
            if (!OverlayHidden()) {
                const Rect text = Shrunk(area, 2);
                m_image->m_overlay.Draw(painter, text, &topTexts);
                if (picture && m_image->m_rowSpacing != 0 && m_image->m_columnSpacing != 0)
                    m_image->DrawScale(&painter, text, m_image->m_displayScale);
                if (picture && m_image->m_curve.m_pointCount > 0) {
                    const int t = (area.Width() - 4) / 3;
                    m_image->m_curve.Draw(painter, m_image->m_currentFrame,
                                          Rect{area.left + 2 + t, area.bottom - 42, area.right - 2 - t, area.bottom - 2});
                }
                if (picture && m_image->m_samplesPerPixel == 1) WindowCaption(painter, text, true);
            }
            m_image->ReleaseBusy();
        } else if (m_image != nullptr) {
            status = QStringLiteral("Waiting ...");
        }
        if (!filled) painter.fillRect(m_picture.rect(), ToQColor(OutlineColor));
        filled = true;
        if (!status.isEmpty())
            DrawPictureProblem(painter, ToQRect(inner).adjusted(4, 0, -4, 0), status, brief);
        // A file that did not load has no frames to count.
        if (m_image != nullptr && !(m_image->Flags() & kImageLoadFailed)) {
            const QString frames = QString::asprintf("(%d/%d)", int(m_image->m_numberOfFrames), m_image->m_currentFrame + 1);
            const QPoint at = FrameCaptionPlace(
                QRect(inner.left + (inner.Width() - metrics.horizontalAdvance(frames)) / 2, inner.top + 2,
                      metrics.horizontalAdvance(frames), metrics.height()),
                topTexts, inner.bottom);
            TextOutOutlined(painter, at.x(), at.y(), frames);
        }
    }
    if (!filled) painter.fillRect(m_picture.rect(), ToQColor(OutlineColor));
    FrameRect(painter, inner, FrameColour());
    painter.end();
    ShowPicture(area, true);
}

void CImageCell::DrawPictureOnBlack(QPainter& painter, const Rect& inner) {
    // The picture's pixels are opaque: only the rest of the area is filled.
    m_image->DrawFit(&painter, inner);
    const QRegion blank = QRegion(m_picture.rect()) - m_image->FitPlacement(inner);
    for (const QRect& r : blank) painter.fillRect(r, ToQColor(OutlineColor));
}

void CImageCell::ShowPicture(const Rect& area, bool withShapes) {
    const bool shapes = withShapes && !m_cineBar && m_image != nullptr && m_layer && !OverlayHidden() &&
                        !m_layer->Shapes().empty();
    if (!shapes && m_picture.size() == size()) {
        // The window shows the picture itself, shared until something draws on
        // the window; the window's own buffer is kept for the next picture.
        if (m_window.size() == m_picture.size() && m_window.constBits() != m_picture.constBits())
            m_spare = std::move(m_window);
        m_window = m_picture;
        return;
    }
    QPainter target(&m_window);
    if (shapes) DrawAnnotations(target, m_picture, area);
    else target.drawImage(0, 0, m_picture);
}

void CImageCell::Render() {
    UpdateFrameBar();
    const Rect area = PictureArea();
    if (!EnsurePicture(area)) return;
    QPainter painter(&m_picture);
    const Rect inner = Shrunk(area, 1);
    UpdateFont(std::min(inner.Width(), inner.Height()));
    if (m_image != nullptr && m_image->IsLoaded() && m_image->TryAcquireBusy()) {
        DrawPictureOnBlack(painter, inner);
        m_image->ReleaseBusy();
    } else {
        painter.fillRect(m_picture.rect(), ToQColor(OutlineColor));
    }
    if (CViewFont* font = OverlayFont()) {
        painter.setFont(font->Font());
        painter.setPen(ToQColor(OverlayTextColor));
        painter.setBackgroundMode(Qt::TransparentMode);
        const QFontMetrics metrics(painter.font());
        if (m_image != nullptr && Tool() == int(ViewTool::Zoom)) {
            const QString zoom =
                QString::asprintf("Zoom:%d%c", int(m_image->m_displayScale * m_image->m_decodeScale * 100), '%');
            TextOutOutlined(painter, inner.right - metrics.horizontalAdvance(zoom) - 10, inner.bottom - metrics.height(),
                            zoom);
        } else if (m_image != nullptr && Tool() == int(ViewTool::Window)) {
            WindowCaption(painter, inner, false);
        }
        TextOutOutlined(painter, inner.left + 10, 10, QStringLiteral("按CTRL加速..."));
    }
    FrameRect(painter, inner, FrameColour());
    painter.end();
    ShowPicture(area, false);
    Present();
}

void CImageCell::DrawFrame() {
    // A placeholder that waits is composed with the frame as it is then.
    if (m_image == nullptr || PlaceholderPending()) return;
    UpdateFrameBar();
    const Rect area = PictureArea();
    if (m_picture.isNull()) {
        if (!EnsurePicture(area)) return;
        m_picture.fill(ToQColor(OutlineColor));
    }
    {
        QPainter painter(&m_picture);
        FrameRect(painter, Shrunk(area, 1), FrameColour());
    }
    ShowPicture(area, true);
    Present();
}

void CImageCell::DrawAnnotations(QPainter& target, const QImage& picture, const Rect& area) {
    // The target is itself off-screen (the window's image), so the layer is
    // drawn straight over the copied picture: the shapes never flicker and
    // never reach the picture.
    target.drawImage(0, 0, picture);
    if (m_cineBar || m_image == nullptr || !m_layer || OverlayHidden()) return;
    target.save();
    target.setClipRect(ToQRect(area), Qt::IntersectClip);
    if (CViewFont* font = OverlayFont()) target.setFont(font->Font());
    DrawContext dc{&target, kWhite};
    m_layer->Draw(dc);
    target.restore();
}

void CImageCell::Magnify(QPoint point) {
    SettlePlaceholder();
    if (m_picture.isNull()) return;
    const Rect P{0, 0, m_picture.width(), m_picture.height()};
    const Rect box = MagnifierBox(P, point);
    QImage B = m_picture.copy();
    if (m_image != nullptr && m_image->IsLoaded() && m_image->TryAcquireBusy()) {
        QImage C(P.Width(), P.Height(), QImage::Format_RGB32);
        C.fill(Qt::black);
        {
            QPainter painter(&C);
            m_image->DrawZoomed(&painter, P, point);
        }
        m_image->ReleaseBusy();
        QPainter painter(&B);
        painter.drawImage(box.left, box.top, C, P.Width() / 2 - box.Width() / 2, P.Height() / 2 - box.Height() / 2,
                          box.Width(), box.Height());
    }
    {
        QPainter painter(&B);
        FrameRect(painter, box, kRed);
    }
    QPainter target(&m_window);
    target.drawImage(0, 0, B);
    target.end();
    Present();
}

void CImageCell::UpdateFrameBar() {
    if (m_image == nullptr || !m_frameBarAllowed) return;
    if (m_image->m_numberOfFrames <= 1) {
        if (m_frameBar) {
            m_frameBar.reset();
            DropPicture();
        }
        return;
    }
    if (m_frameBar) return;
    DropPicture();
    m_frameBar = std::make_unique<CFrameBar>(this, [this](int command) { OnCommand(command); });
    FillClient();
    m_frameBar->setGeometry((width() - CFrameBar::kWidth) / 2, height() - CFrameBar::kHeight, CFrameBar::kWidth,
                            CFrameBar::kHeight);
    if (!m_cineBar) m_frameBar->show();
}

void CImageCell::RecalcLayout() {
    const QSize size = parentWidget() != nullptr ? parentWidget()->size() : QSize(0, 0);
    const Rect r = GridRect(size.width(), size.height(), m_columns, m_rows, m_index);
    setGeometry(ToQRect(r));
    show();
    if (m_frameBar) m_frameBar->move((width() - m_frameBar->width()) / 2, height() - m_frameBar->height());
    PlaceCineBar();
    DropPicture();
    Redraw();
}

void CImageCell::SetImage(CImageObject* image) {
    if (image != nullptr && image == m_image) return;
    const bool cineRan = m_host != nullptr && m_host->RunningCinePlayers() > 0;
    if (m_layer) CShapeTool::ForgetLayer(m_layer.get());
    // Written back whatever the layer holds, so "delete all" survives the change.
    WriteBackLayer();
    m_layer.reset();
    if (m_cineBar) {
        m_cineBar.reset();
        DropPicture();
    }
    if (m_frameBar) {
        m_frameBar.reset();
        DropPicture();
    }
    m_image = image;
    if (m_image != nullptr) {
        m_layer = std::make_unique<CDrawScreen>(this);
        if (!m_image->m_overlayString.empty()) m_layer->LoadOverlay(m_image->m_overlayString);
    }
    if (cineRan && m_host != nullptr && m_host->RunningCinePlayers() == 0)
        m_host->SendToControl(ViewMessage::Event, VE_CINE_STOPPED, 0);
    Redraw();
}

intptr_t CImageCell::OnViewCommand(int code, intptr_t) {
    if (code != VC_CINE_ENDED) return 0;
    m_cineBar.reset();
    if (m_host != nullptr && m_host->RunningCinePlayers() == 0)
        m_host->SendToControl(ViewMessage::Event, VE_CINE_STOPPED, 0);
    DropPicture();
    FillClient();
    if (m_frameBar) m_frameBar->show();
    OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(m_image));
    return 0;
}

intptr_t CImageCell::OnViewUpdate(int code, intptr_t param) {
    switch (code) {
    case VU_IMAGE_CHANGED:
        if (m_image != nullptr && param == reinterpret_cast<intptr_t>(m_image)) {
            Redraw();
            if (m_host != nullptr) m_host->SendToControl(ViewMessage::Event, VE_IMAGE_REDRAWN, param);
        }
        break;
    case VU_STOP_CINE:
        if (m_image != nullptr && m_cineBar) {
            m_cineBar.reset();
            DropPicture();
            Redraw();
        }
        break;
    case VU_EDIT_SHAPE:
        EditNewText(reinterpret_cast<CDrawText*>(param));
        break;
    default: break;
    }
    return 0;
}

void CImageCell::EditNewText(CDrawText* raw) {
    if (raw == nullptr) return;
    auto it = std::find_if(m_pendingTexts.begin(), m_pendingTexts.end(),
                           [raw](const std::unique_ptr<CDrawText>& t) { return t.get() == raw; });
    if (it == m_pendingTexts.end()) return;  // not a text this cell holds
    std::unique_ptr<CDrawText> text = std::move(*it);
    m_pendingTexts.erase(it);
    // The click that made the text captured the mouse for the cell; a sheet
    // opened under that capture would hand every click on it to the cell. The
    // click's own button-up, should it come while the sheet is open, is not the
    // cell's any more.
    ReleaseCapture();
    TextPageData page{QString(), text->m_textColour};
    if (!ShapePropertyEditor().EditText(page, this)) return;  // cancelled: the text is destroyed
    text->SetTextColour(page.colour);
    text->SetWording(page.text);
    if (!m_layer) return;
    if (SettlePlaceholder()) Present();
    QPainter painter(&m_window);
    if (CViewFont* font = OverlayFont()) painter.setFont(font->Font());
    DrawContext dc{&painter, kWhite};
    m_layer->AddText(dc, std::move(text));
    painter.end();
    update();
}

void CImageCell::OnCommand(int id) {
    if (m_image == nullptr) return;
    Mark(false, true);
    const int frames = m_image->m_numberOfFrames;
    switch (id) {
    case ID_FRAME_FIRST:
        if (frames >= 2 && m_image->m_currentFrame >= 1) {
            m_image->m_currentFrame = 1;
            StepFrame(-1);
        }
        break;
    case ID_FRAME_PREV:
        if (frames >= 2) StepFrame(-1);
        break;
    case ID_FRAME_NEXT:
        if (frames >= 2) StepFrame(1);
        break;
    case ID_FRAME_LAST:
        if (frames > 1 && m_image->m_currentFrame >= 0 && m_image->m_currentFrame <= frames - 2) {
            m_image->m_currentFrame = frames - 2;
            StepFrame(1);
        }
        break;
    case ID_PLAY_FORWARD: OpenCine(true); break;
    case ID_PLAY_BACKWARD: OpenCine(false); break;
    default: break;
    }
}

void CImageCell::StepFrame(int delta) {
    if (StepImageFrame(m_image, delta)) OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(m_image));
}

// The cine bar keeps the size it chose, centred on the bottom edge of the cell, so
// its buttons stand where the bar puts them whatever the cell's width.
void CImageCell::PlaceCineBar() {
    if (m_cineBar) m_cineBar->move((width() - m_cineBar->width()) / 2, height() - m_cineBar->height());
}

void CImageCell::OpenCine(bool forward) {
    if (!m_frameBar || m_host == nullptr) return;
    m_frameBar->hide();
    FillClient();
    if (forward) DropPicture();
    std::unique_ptr<QWidget> bar = m_host->OpenCineBar(*this, m_image, forward);
    if (bar) {
        bar->setParent(this);
        m_cineBar = std::move(bar);
        PlaceCineBar();
        m_cineBar->show();
        DropPicture();
    }
    OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(m_image));
}

// --- the cell of the cine and select modes ---------------------------------

CImageCellEx::CImageCellEx(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image)
    : CImageCell(parent, host, columns, rows, index, image, false) {}

void CImageCellEx::Mark(bool toggle, bool exclusive) {
    if (m_image == nullptr || !m_image->IsLoaded() || m_image->IsBusy()) return;
    const intptr_t image = reinterpret_cast<intptr_t>(m_image);
    if (toggle) {
        m_cellFlags ^= kCellMarked;
        if (exclusive && !CtrlDown() && m_host) m_host->SendToScreen(ViewMessage::Update, VU_UNMARK_OTHERS, image);
        DrawFrame();
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_CURRENT_CHANGED, image);
    } else if (!(m_cellFlags & kCellMarked)) {
        m_cellFlags |= kCellMarked;
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_UNMARK_OTHERS, image);
        DrawFrame();
        if (m_host) m_host->SendToScreen(ViewMessage::Update, VU_CURRENT_CHANGED, image);
    }
}
