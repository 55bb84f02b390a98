// The image cell's mouse: the current tool's work on a press, a drag and a
// release (marking and the rubber band, zoom, pan, window, magnifier, pixel
// probe), the drawing tools forwarded to the annotation layer, and the Qt mouse
// events turned into the platform's messages with their key flags; the mouse of
// the cine and select modes' cell (CImageCellEx) beside it.

#include "viewer/image/cells/CImageCell.h"

#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/loading/CLutControl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr ColorRef kWhiteText = 0xFFFFFF;

// Builds the platform key flags from a Qt event; only the left button, Shift and Ctrl are carried.
// On a release Qt no longer lists the released button, so MK_LBUTTON is absent there.
unsigned KeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

// Cursor for each tool number: the drawing tools 7 to 10, 12 and 13 get a cross, 11 an I-beam, and
// any unlisted number, 6 among them, the arrow.
Qt::CursorShape ToolCursor(int tool) {
    switch (tool) {
    case 1: return Qt::SizeVerCursor;
    case 2: return Qt::SizeAllCursor;
    case 3: return Qt::CrossCursor;
    case 4: return Qt::PointingHandCursor;
    case 5: return Qt::SizeBDiagCursor;
    case 7: case 8: case 9: case 10: case 12: case 13: return Qt::CrossCursor;
    case 11: return Qt::IBeamCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

template <class F>
void CImageCell::ForwardToLayer(F handler, bool whiteText) {
    // The layer draws straight into m_window, the image the window shows, not into m_picture. That
    // image is remade at the widget's size, at least 1 × 1, so a zero-sized cell still gets a
    // usable image.
    if (OverlayHidden() || !m_layer) return;
    if (m_window.size() != size()) m_window = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter painter(&m_window);
    if (CViewFont* font = OverlayFont()) painter.setFont(font->Font());
    // The draw context's text colour is white for moves, releases and double clicks, and 0 for
    // presses.
    DrawContext dc{&painter, whiteText ? kWhiteText : ColorRef(0)};
    handler(dc);
    painter.end();
    // While a placeholder waits (the pointer resting on a cell whose image is
    // loading), its composition presents the layer within the delay; painting
    // now would show the cell's previous picture once more.
    if (!PlaceholderPending()) update();
}

// KeyScope makes these keys what CtrlDown sees for the rest of the call and puts the previous keys
// back on return, so a nested message does not change the keys of the one around it.
void CImageCell::OnLButtonDown(unsigned keys, QPoint point) {
    const KeyScope scope(*this, keys);
    if (m_image == nullptr) return;
    const int tool = Tool();
    // The Select tool keeps the press point as the anchor that a drag out of the cell uses for the
    // rubber band, and toggles the mark exclusively before the layer gets the press.
    if (tool == int(ViewTool::Select)) {
        m_mousePoint = point;
        Mark(true, true);
        ForwardToLayer([&](DrawContext& dc) { m_layer->OnLButtonDown(dc, keys, point.x(), point.y()); }, false);
        return;
    }
    // The drawing tools mark the cell the same way but keep no anchor.
    if (tool >= 7 && tool <= 13) {
        Mark(true, true);
        ForwardToLayer([&](DrawContext& dc) { m_layer->OnLButtonDown(dc, keys, point.x(), point.y()); }, false);
        return;
    }
    // While any window holds the capture, a press does not restart a zoom, pan, window or
    // magnifier drag.
    if (mouse_capture::Holder() != nullptr) return;
    Mark(false, true);
    switch (tool) {
    case int(ViewTool::Zoom):
    case int(ViewTool::Pan):
    case int(ViewTool::Window):
        // The drag tools take the capture and set the anchor that each step measures its move
        // from.
        SetCapture();
        m_mousePoint = point;
        Render();
        break;
    case int(ViewTool::Magnifier):
        SetCapture();
        m_mousePoint = point;
        Magnify(point);
        break;
    case int(ViewTool::Probe):
        // With no probe hook set, a press of the probe tool does nothing.
        if (m_runProbe) m_runProbe(*this);
        break;
    default: break;
    }
}

void CImageCell::OnLButtonUp(unsigned keys, QPoint point) {
    const KeyScope scope(*this, keys);
    if (m_image == nullptr) return;
    const int tool = Tool();
    if (tool == int(ViewTool::Select) || (tool >= 7 && tool <= 13)) {
        // Only Select moves the anchor on release; the drawing tools leave it as it was.
        if (tool == int(ViewTool::Select)) m_mousePoint = point;
        ForwardToLayer([&](DrawContext& dc) { m_layer->OnLButtonUp(dc, keys, point.x(), point.y()); }, true);
        return;
    }
    // A drag tool's release counts only while some window holds the capture, and ReleaseAny frees
    // it whoever the holder is.
    if (mouse_capture::Holder() == nullptr) return;
    mouse_capture::ReleaseAny();
    switch (tool) {
    case int(ViewTool::Zoom): EndDrag(VC_ZOOM_DONE); break;
    case int(ViewTool::Pan): EndDrag(VC_PAN_DONE); break;
    case int(ViewTool::Window): EndDrag(VC_WINDOW_DONE); break;
    // The magnifier's release composes the picture anew.
    case int(ViewTool::Magnifier): Redraw(); break;
    default: break;
    }
}

// Order here: the image is flagged modified, redrawn, then the screen is told, with the image
// pointer as the parameter.
void CImageCell::EndDrag(int doneCode) {
    m_image->SetFlags(kImageModified);
    Redraw();
    if (m_host != nullptr) m_host->SendToScreen(ViewMessage::Command, doneCode, reinterpret_cast<intptr_t>(m_image));
}

void CImageCell::OnMouseMove(unsigned keys, QPoint point) {
    const KeyScope scope(*this, keys);
    const int tool = Tool();
    // The cursor follows the tool even when the cell has no image.
    setCursor(ToolCursor(tool));
    if (m_image == nullptr) return;
    const bool drawing = tool == int(ViewTool::Select) || (tool >= 7 && tool <= 13);
    // With no capture, the pointer only highlights the cell, and the drawing tools get the move
    // for their hover feedback.
    if (mouse_capture::Holder() == nullptr) {
        SetHighlight(true);
        if (drawing) ForwardToLayer([&](DrawContext& dc) { m_layer->OnMouseMove(dc, keys, point.x(), point.y()); }, true);
        return;
    }
    switch (tool) {
    case int(ViewTool::Select):
        // A Select drag leaving the cell becomes a rubber band in screen coordinates from the
        // anchor to the pointer, normalized so its left and top are the smaller values. The host
        // gets a pointer to a local, valid only during the call.
        if (!rect().contains(point)) {
            const QPoint a = mapToGlobal(m_mousePoint), b = mapToGlobal(point);
            Rect band = NormalizedRect(Rect{a.x(), a.y(), b.x(), b.y()});
            if (m_host != nullptr) m_host->SendToScreen(ViewMessage::Command, VC_RUBBER_BAND, reinterpret_cast<intptr_t>(&band));
        } else {
            ForwardToLayer([&](DrawContext& dc) { m_layer->OnMouseMove(dc, keys, point.x(), point.y()); }, true);
        }
        break;
    case int(ViewTool::Zoom): ZoomStep(point); break;
    case int(ViewTool::Pan): PanStep(point); break;
    case int(ViewTool::Window): WindowStep(point); break;
    case int(ViewTool::Magnifier):
        m_mousePoint = point;
        Magnify(point);
        break;
    default:
        if (tool >= 7 && tool <= 13)
            ForwardToLayer([&](DrawContext& dc) { m_layer->OnMouseMove(dc, keys, point.x(), point.y()); }, true);
        break;
    }
}

void CImageCell::OnLButtonDblClk(unsigned keys, QPoint point) {
    const KeyScope scope(*this, keys);
    if (m_image == nullptr) return;
    const int tool = Tool();
    if (tool == int(ViewTool::Select) || (tool >= 7 && tool <= 13))
        ForwardToLayer([&](DrawContext& dc) { m_layer->OnLButtonDblClk(dc, keys, point.x(), point.y()); }, true);
    // A double click on the one selected shape opens its property sheet.
    if (tool == int(ViewTool::Select) && m_layer && !OverlayHidden() && m_layer->Selection().size() == 1 &&
        m_layer->ShapeAt(point) == m_layer->Selection().front()) {
        // The capture is let go before the property sheet opens.
        ReleaseCapture();
        ForwardToLayer([&](DrawContext& dc) { m_layer->EditSelection(dc); }, true);
    }
}

void CImageCell::ZoomStep(QPoint point) {
    // A busy image or an unmoved pointer returns without moving the anchor.
    if (m_image->IsBusy() || point == m_mousePoint) return;
    const int c = m_image->m_decodedWidth;
    if (c > 0) {
        const QPoint move = point - m_mousePoint;
        // The longer axis of the move decides the step, so zoom becomes zoom + d / c. With c =
        // 512, zoom 1.0 and a move of (64, 10): (64 + 512) / 512 = 1.125, or 1.25 with Ctrl,
        // before BoundedZoom.
        int d = std::abs(move.x()) >= std::abs(move.y()) ? move.x() : move.y();
        if (CtrlDown()) d *= 2;
        const double zoom = CImageObject::BoundedZoom((d + c * m_image->m_zoom) / c);
        // Render only when BoundedZoom gave a new value; with a zero width the anchor still moves
        // but the zoom does not.
        if (zoom != m_image->m_zoom) {
            m_image->m_zoom = zoom;
            Render();
        }
    }
    m_mousePoint = point;
}

void CImageCell::PanStep(QPoint point) {
    if (m_image->IsBusy() || point == m_mousePoint) return;
    QPoint move = point - m_mousePoint;
    if (CtrlDown()) move *= 2;
    // The sum is widened to long long so it cannot overflow int before BoundedPan gets it.
    m_image->m_panX = CImageObject::BoundedPan((long long)m_image->m_panX + move.x());
    m_image->m_panY = CImageObject::BoundedPan((long long)m_image->m_panY + move.y());
    Render();
    m_mousePoint = point;
}

void CImageCell::WindowStep(QPoint point) {
    if (m_image->IsBusy() || point == m_mousePoint) return;
    QPoint move = point - m_mousePoint;
    if (CtrlDown()) move *= 2;
    // Vertical moves shift the window centre and horizontal moves change its width, which never
    // drops below 1: width 400 and a move of -500 gives 1.
    m_image->m_windowCentre += move.y();
    m_image->m_windowWidth = std::max(1, m_image->m_windowWidth + move.x());
    CLutControl lut;
    // The lookup table is applied at once, and the cell renders only when ApplyNow says something
    // was rendered.
    const int rendered = lut.ApplyNow(m_image);
    lut.Stop();
    if (rendered) Render();
    m_mousePoint = point;
}

void CImageCell::paintEvent(QPaintEvent*) {
    // Painted for another reason while a placeholder waits: the placeholder
    // is what the cell shows now.
    if (SettlePlaceholder()) m_dirty = QRegion();
    // Dirty areas get the shapes drawn again over m_window, clipped to them; with no picture
    // nothing is redrawn, and the whole window image is painted either way.
    if (!m_dirty.isEmpty() && !m_picture.isNull()) {
        QPainter painter(&m_window);
        painter.setClipRegion(m_dirty);
        DrawAnnotations(painter, m_picture, PictureArea());
    }
    m_dirty = QRegion();
    QPainter painter(this);
    painter.drawImage(0, 0, m_window);
}

void CImageCell::resizeEvent(QResizeEvent*) {
    // A new window image is filled with the outline colour until a picture is composed; at an
    // unchanged size the contents stay.
    if (m_window.size() != size()) {
        m_window = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        m_window.fill(ToQColor(OutlineColor));
    }
}

void CImageCell::mousePressEvent(QMouseEvent* event) {
    // Buttons other than the left one go to the QWidget default.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    OnLButtonDown(KeysOf(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CImageCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    OnLButtonUp(KeysOf(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CImageCell::mouseMoveEvent(QMouseEvent* event) {
    // Every move is passed on, whatever the buttons, so hovering updates the cursor and the
    // highlight too.
    OnMouseMove(KeysOf(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CImageCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    OnLButtonDblClk(KeysOf(event->buttons(), event->modifiers()), event->position().toPoint());
}

// --- the cell of the cine and select modes ---------------------------------

void CImageCellEx::OnLButtonUp(unsigned keys, QPoint point) {
    const KeyScope scope(*this, keys);
    // Unlike the base cell, Select does not move the anchor on release.
    if (m_image == nullptr) return;
    const int tool = Tool();
    if (tool == int(ViewTool::Select) || (tool >= 7 && tool <= 13)) {
        ForwardToLayer([&](DrawContext& dc) { m_layer->OnLButtonUp(dc, keys, point.x(), point.y()); }, true);
        return;
    }
    if (mouse_capture::Holder() == nullptr) return;
    mouse_capture::ReleaseAny();
    // -1 stands for a tool that is none of the three drag tools.
    const int done = tool == int(ViewTool::Zoom) ? VC_ZOOM_DONE
                     : tool == int(ViewTool::Pan) ? VC_PAN_DONE
                     : tool == int(ViewTool::Window) ? VC_WINDOW_DONE
                                                     : -1;
    if (done >= 0) {
        // Here the picture is redrawn before the image is flagged modified, the reverse of
        // EndDrag.
        Redraw();
        m_image->SetFlags(kImageModified);
        if (m_host != nullptr) m_host->SendToScreen(ViewMessage::Command, done, reinterpret_cast<intptr_t>(m_image));
    } else if (tool == int(ViewTool::Magnifier)) {
        Redraw();
    }
}
