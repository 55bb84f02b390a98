#pragma once
// The frame every display-mode window shares: a borderless child covering the view
// control, a black canvas (8014) whose children are the cells of a rows × cols grid
// (an owned 81-slot table), pointer routing from the screen to the cell under the
// pointer (the canvas's and the cells' pointer messages come to the screen; the
// frame and cine bars inside a cell take their own), and the view commands and updates
// common to the modes, acting on the mode's target images. It is the cells' host
// (their cine bars are CCineBarDlg) and the view control's IViewScreen. Reports go
// to the control through IViewControl; the context-menu notice is posted, all else
// is sent. User-interface thread only.

#include "viewer/controls/IViewScreen.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/ICellHost.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class CImageObject;

// The cell table of the screen that exists, null when none exists.
using CellTable = std::array<std::unique_ptr<CImageCell>, 81>;
CellTable* ActiveCellTable();

class CScreenBase : public QWidget, public IViewScreen, public ICellHost {
public:
    static constexpr int kCanvasId = 8014;

    CScreenBase(int mode, QWidget* parent, IViewControl& owner);
    ~CScreenBase() override;

    // IViewScreen
    QWidget* Widget() override { return this; }
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override;
    platform::Handle SelectionRegion(CImageObject* image) override;
    // Empties every cell that shows the image; the modes drop what else they keep of it.
    void ReleaseImage(CImageObject* image) override;

    // ICellHost
    intptr_t SendToScreen(ViewMessage message, int code, intptr_t param) override;
    intptr_t SendToControl(ViewMessage message, int code, intptr_t param) override;
    uint32_t ViewState() const override;
    int RunningCinePlayers() const override;
    std::unique_ptr<QWidget> OpenCineBar(CImageCell& cell, CImageObject* image, bool forward) override;

    int Mode() const { return m_mode; }
    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    QWidget* Canvas() const { return m_canvas; }
    CImageCell* Cell(int slot) const { return slot >= 0 && slot < 81 ? m_cells[std::size_t(slot)].get() : nullptr; }
    // The cell under a point of the screen's client area; with imagesOnly, cells
    // that show no image are skipped instead of ending the search.
    CImageCell* CellAt(QPoint point, bool imagesOnly = false) const;

    // The pointer messages, in the screen's client coordinates.
    void OnLButtonDown(unsigned keys, QPoint point);
    void OnLButtonUp(unsigned keys, QPoint point);
    void OnMouseMove(unsigned keys, QPoint point);
    void OnRButtonDown(unsigned keys, QPoint point);
    void OnLButtonDblClk(unsigned keys, QPoint point);

    // Grows the screen and the canvas to the control and lays the cells out again.
    void FitToControl();

protected:
    // Deletes every cell and builds rows × cols (clamped 1..9) empty ones; VE_GRID.
    virtual void BuildGrid(int rows, int cols);
    // The images the image operations act on, each once.
    virtual std::vector<CImageObject*> TargetImages() const = 0;
    // A mode's own codes; return true when handled.
    virtual bool OnModeCommand(int code, intptr_t param);
    virtual bool OnModeUpdate(int code, intptr_t param);
    // Double click without the double flag.
    virtual void OnPlainDoubleClick(CImageCell*) {}
    // Modes 1-3: an image waits to be placed by the next left-button release.
    virtual bool HasPending() const { return false; }
    virtual void PlacePending(CImageCell*) {}
    virtual void ShowPlacementCursor() {}
    // Announces an image after an operation (the screen itself in mode 0).
    virtual void Announce(CImageObject* image);
    // Announces an image whose colours a reset, an invert or a palette changed; by
    // default as any other announcement.
    virtual void AnnounceColours(CImageObject* image) { Announce(image); }
    virtual CImageObject* CurrentImage() const;

    void DeleteCells();
    std::unique_ptr<CImageCell> MakeCell(int index, CImageObject* image);
    // Rasterises the overlay font's glyphs for digits, letters and the captions'
    // signs, and lays out the cells' status texts, in the font as the cells set
    // it (its height follows the cell size), once per font in the process, so
    // the first study shown does not wait for them. Call after the cells of a
    // grid were laid out.
    static void PrepareOverlayGlyphs();
    void SetGrid(int rows, int cols);
    static bool Chosen(const CImageCell& cell, int mode);
    bool IsChosen(const CImageCell& cell) const { return Chosen(cell, m_mode); }

    // The image operations of the common frame; modes 2 and 3 carry out their own.
    virtual void Reset(int preset);
    virtual void Orient(int flags);
    virtual void Invert();
    // Their steps on one image: the palette copy dropped and an 8-bit colour table
    // made the grey ramp; the preset (clamped) taken as the window when there is one;
    // marked modified and flipped or turned; the 8-bit colour table and the palette
    // copy complemented (false when the display DIB is not 8-bit).
    static void ResetColours(CImageObject* image);
    static void TakePreset(CImageObject* image, int preset);
    static void OrientImage(CImageObject* image, int flags);
    static bool InvertColours(CImageObject* image);

    intptr_t OnViewCommand(int code, intptr_t param);
    intptr_t OnViewUpdate(int code, intptr_t param);
    void ImageChanged(CImageObject* image, bool firstOnly);
    void ReportStackPosition(CImageObject* image);

    // The canvas's and the cells' pointer messages, handed to the screen's own
    // handlers below in its coordinates, except while a cell holds the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    const int m_mode;
    IViewControl& m_owner;
    QWidget* m_canvas = nullptr;
    int m_rows = 1;
    int m_cols = 1;
    int m_savedRows = 1;
    int m_savedCols = 1;
    CellTable m_cells;

private:
    void SetWindow(intptr_t pair);
    void Fit();
    void ApplyPalette(intptr_t handle);
    void DeleteShapes(bool all);
    void RubberBand(intptr_t rect);
    void CopyDone(int code, CImageObject* source);
    bool InteractionOff() const;
};

// Mouse key flags of the platform's pointer messages.
unsigned PointerKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
