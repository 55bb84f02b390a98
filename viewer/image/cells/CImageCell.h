#pragma once
// An image cell: the child window that shows one image object in one place of
// a rows × columns grid, with its frame, corner texts, ruler, curve, captions
// and annotation layer, and that turns the mouse into the current tool's work
// (marking, zoom, pan, window, magnifier, pixel probe, drawing tools). Images of
// several frames get a frame tool bar. The composed picture is a cache without
// the shapes; the layer is drawn over a copy of it at every presentation. The
// cell talks upward only through its ICellHost. User-interface thread only;
// a busy image is never drawn (the busy bit is taken by compare-and-swap), and
// drawing that cannot get its bitmap leaves the window as it was. A "Loading ..."
// or "Waiting ..." picture is composed and painted one display frame late, and
// not at all when the image's own picture is drawn first. An image that failed
// to load, or whose frame did not decode, is shown as the words of its
// m_pictureProblem (why it cannot be shown), on black, at once. The mouse and
// its tools are in CImageCellMouse.cpp.

#include "viewer/image/DrawUtil.h"
#include "viewer/image/annotation/IDrawOwner.h"
#include "viewer/image/cells/ICellHost.h"

#include <QBasicTimer>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CDrawScreen;
class CDrawText;
class CFrameBar;
class CImageObject;
class QPainter;

// Commands of the frame tool bar (tool-bar resource 202).
enum FrameCommand : int {
    ID_FRAME_FIRST = 32768,
    ID_FRAME_PREV = 32769,
    ID_PLAY_BACKWARD = 32770,
    ID_PLAY_FORWARD = 32771,
    ID_FRAME_NEXT = 32772,
    ID_FRAME_LAST = 32773,
};

// Cell flag bits.
constexpr uint32_t kCellHighlighted = 0x20000000;
constexpr uint32_t kCellMarked = 0x40000000;

class CImageCell : public QWidget, public IDrawOwner {
public:
    CImageCell(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image);
    ~CImageCell() override;
    CImageCell(const CImageCell&) = delete;
    CImageCell& operator=(const CImageCell&) = delete;

    // The cell's place in a columns × rows grid on a parent of width × height;
    // an empty rectangle (never a negative size) when the parent is too small.
    static Rect GridRect(int width, int height, int columns, int rows, int index);
    // The magnifier's box for a point in a picture area whose top-left is (0, 0).
    static Rect MagnifierBox(const Rect& picture, QPoint point);

    virtual int IsUnmarked() const;
    virtual void Mark(bool toggle, bool exclusive);
    virtual void DrawFrame();
    virtual void Redraw();
    virtual void UpdateFrameBar();
    virtual void Render();
    virtual void DrawAnnotations(QPainter& target, const QImage& picture, const Rect& area);
    virtual void Magnify(QPoint point);

    void RecalcLayout();
    void SetImage(CImageObject* image);
    void SetHighlight(bool on);
    void UpdateFont(int m);

    // The view messages the cell handles (all answer 0).
    intptr_t OnViewCommand(int code, intptr_t param);
    intptr_t OnViewUpdate(int code, intptr_t param);
    // A command of the frame tool bar.
    void OnCommand(int id);
    // Mouse messages in client coordinates with the platform's key flags.
    void OnLButtonDown(unsigned keys, QPoint point);
    virtual void OnLButtonUp(unsigned keys, QPoint point);
    void OnMouseMove(unsigned keys, QPoint point);
    void OnLButtonDblClk(unsigned keys, QPoint point);

    // IDrawOwner; the layer's client rectangle is the picture area.
    Rect ClientRect() const override;
    void InvalidateRect(const Rect& rect) override;
    void InvalidateAll() override;
    void SetCapture() override;
    void ReleaseCapture() override;
    void PostEditShape(std::unique_ptr<CDrawText> text) override;
    QWidget* SheetOwner() override { return this; }

    CImageObject* Image() const { return m_image; }
    CDrawScreen* Layer() const { return m_layer.get(); }
    CFrameBar* FrameBar() const { return m_frameBar.get(); }
    QWidget* CineBar() const { return m_cineBar.get(); }
    uint32_t CellFlags() const { return m_cellFlags; }
    ICellHost* Host() const { return m_host; }
    // What the window shows now (the picture with the layer, or a drag frame).
    const QImage& Shown() const { return m_window; }
    // The composed picture (never with shapes); null when dropped.
    const QImage& Picture() const { return m_picture; }
    bool HasPicture() const { return !m_picture.isNull(); }
    // The picture area: the client area less the cine bar or the frame bar.
    Rect PictureArea() const;
    // The frame colour now: red highlighted, yellow marked, else white.
    ColorRef FrameColour() const;
    // Runs the pixel probe for a button press (default: the modal dialog).
    std::function<void(CImageCell&)> m_runProbe;
    // How long a "Loading ..." or "Waiting ..." picture waits before it is
    // painted: one display frame at 60 Hz (16 ms) unless a test or the
    // benchmark sets it; 0 paints placeholders at once.
    static void SetPlaceholderDelayMs(int ms);
    static int PlaceholderDelayMs();
    // True while a placeholder picture waits to be composed and painted.
    bool PlaceholderPending() const { return m_placeholderPaint.isActive(); }

    int m_columns = 1;
    int m_rows = 1;
    int m_index = 0;
    QPoint m_mousePoint;

protected:
    // The derived cell class says whether it ever shows a frame tool bar.
    CImageCell(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image,
               bool frameBar);
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    virtual bool IsMarked() const;
    // Writes the layer back into the image; the image is marked modified
    // (0x2000) only when the string changed.
    void WriteBackLayer();
    void DropPicture() { m_picture = QImage(); }
    // A picture of the area's size to be drawn anew (its old pixels may be lost).
    bool EnsurePicture(const Rect& area);
    // DrawFit into the inner area, then black over the rest of the picture.
    void DrawPictureOnBlack(QPainter& painter, const Rect& inner);
    // Makes the window show the picture, with the layer's shapes over it when
    // withShapes.
    void ShowPicture(const Rect& area, bool withShapes);
    // "L:"/"W:" of the window at the bottom right of box (padded as "%4d").
    void WindowCaption(QPainter& painter, const Rect& box, bool padded);
    // Hands the image's drawn geometry to the layer.
    void SetLayerGeometry();
    // Has the window painted anew (and drops a placeholder still waiting).
    void Present();
    // Composes the picture as it stands (the body of Redraw) and has the window
    // show it, without painting it yet.
    void Compose();
    // The image is there but cannot be drawn yet ("Loading ...", "Waiting ..."),
    // and has not failed.
    bool ShowsPlaceholder() const;
    // Composes a placeholder that waits to be painted; true when there was one.
    bool SettlePlaceholder();
    void FillClient();
    bool CtrlDown() const;
    int Tool() const;
    bool OverlayHidden() const;
    template <class F>
    void ForwardToLayer(F handler, bool whiteText);
    void ZoomStep(QPoint point);
    void PanStep(QPoint point);
    void WindowStep(QPoint point);
    void EndDrag(int doneCode);
    void StepFrame(int delta);
    void OpenCine(bool forward);
    void PlaceCineBar();
    void EditNewText(CDrawText* text);

    // The key flags of the mouse message being handled, for the Ctrl tests.
    struct KeyScope {
        KeyScope(CImageCell& cell, unsigned keys) : m_cell(cell), m_previous(cell.m_inEvent), m_keys(cell.m_eventKeys) {
            cell.m_inEvent = true;
            cell.m_eventKeys = keys;
        }
        ~KeyScope() {
            m_cell.m_inEvent = m_previous;
            m_cell.m_eventKeys = m_keys;
        }
        CImageCell& m_cell;
        bool m_previous;
        unsigned m_keys;
    };

    ICellHost* m_host = nullptr;
    CImageObject* m_image = nullptr;
    std::unique_ptr<CDrawScreen> m_layer;
    QImage m_picture;  // the composed picture area, never with shapes
    QImage m_window;   // what the window shows; the picture itself when no shape is over it
    QImage m_spare;    // a buffer of the picture's size kept for the next picture
    QRegion m_dirty;   // areas to present anew with the layer
    QBasicTimer m_placeholderPaint;  // runs while a placeholder waits to be painted
    std::unique_ptr<CFrameBar> m_frameBar;
    std::unique_ptr<QWidget> m_cineBar;
    uint32_t m_cellFlags = 0;
    unsigned m_eventKeys = 0;
    bool m_inEvent = false;
    bool m_frameBarAllowed = true;
    std::vector<std::unique_ptr<CDrawText>> m_pendingTexts;
};

// The cell of the cine and select display modes: the mark lives in the cell,
// there is no frame tool bar.
class CImageCellEx : public CImageCell {
public:
    CImageCellEx(QWidget* parent, ICellHost* host, int columns, int rows, int index, CImageObject* image);
    void Mark(bool toggle, bool exclusive) override;
    void UpdateFrameBar() override {}
    void OnLButtonUp(unsigned keys, QPoint point) override;

protected:
    bool IsMarked() const override { return (m_cellFlags & kCellMarked) != 0; }
};
