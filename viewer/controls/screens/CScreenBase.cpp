/*
 * Implements the screen that every display mode shares: a widget over the view control holding a
 * black canvas whose child cells form a grid of up to 9 × 9, kept in a fixed 81-slot table filled
 * from slot 0. Pointer events on the canvas and on the cells pass through eventFilter and are
 * remapped into screen coordinates. They then reach the On… handlers, which find the cell under
 * the point with CellAt and forward to it, unless a mode has a placement waiting. View messages
 * arrive through SendViewMessage: commands run the image operations over the mode's TargetImages,
 * and updates refresh, mark, redraw or empty cells, each kind first offered to the mode's own
 * hook. Results go back to the owning control as events, and the cell table of the most recently
 * built screen is published through ActiveCellTable.
 */
#include "viewer/controls/screens/CScreenBase.h"

#include "viewer/controls/screens/CChoiceCell.h"

#include "viewer/controls/cine/CCineBarDlg.h"
#include "viewer/controls/cine/CPlayMultiFrameImage.h"
#include "viewer/controls/colour/PaletteHandles.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/DrawContext.h"
#include "viewer/image/DrawUtil.h"
#include "viewer/image/loading/CLutControl.h"

#include "platform/handles/GlobalMemory.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Points at the cell table of the most recently constructed screen; a destructor clears it only if
// it still points at its own table, so an earlier screen's teardown does not drop a later screen's
// table.
CellTable* g_activeCells = nullptr;

// Bit values that PointerKeys combines; a left press with Shift held gives 0x1 | 0x4 = 0x5.
constexpr unsigned kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10;

// Keeps a grid dimension within 1..9, so rows × cols never exceeds the 81 table slots: 0 or -3
// become 1, and 12 becomes 9.
int Clamp19(int v) { return v < 2 ? 1 : v > 9 ? 9 : v; }

// The display DIB's header and colour table, when it is an 8-bit DIB.
bool WithEightBitColours(CImageObject* image, const std::function<void(platform::RgbQuad*)>& f)
{
    if (!image->m_displayDib)
        return false;
    // Refuses a missing handle, a failed lock, or a block too small for the 40-byte header plus
    // 256 four-byte colour entries (1064 bytes); in those cases f is not called and false is
    // returned.
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
    if (!dib || dib.Size() < 40 + 1024)
        return false;
    platform::BitmapInfoHeader header;
    // The header is copied out rather than read in place, so reading its fields does not depend on
    // how the block is aligned.
    std::memcpy(&header, dib.Data(), 40);
    if (header.biBitCount != 8)
        return false;
    // The colour table starts right after the header, so f receives 256 entries it may read and
    // rewrite in place while the block stays locked.
    f(reinterpret_cast<platform::RgbQuad*>(dib.Data() + 40));
    return true;
}

}  // namespace

CellTable* ActiveCellTable() { return g_activeCells; }

// Translates Qt's button and modifier sets into the bit flags above; the middle button adds 0x10
// and Control adds 0x8.
unsigned PointerKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned keys = 0;
    if (buttons & Qt::LeftButton) keys |= kMkLButton;
    if (buttons & Qt::RightButton) keys |= kMkRButton;
    if (buttons & Qt::MiddleButton) keys |= kMkMButton;
    if (modifiers & Qt::ShiftModifier) keys |= kMkShift;
    if (modifiers & Qt::ControlModifier) keys |= kMkControl;
    return keys;
}

CScreenBase::CScreenBase(int mode, QWidget* parent, IViewControl& owner)
    : QWidget(parent), m_mode(mode), m_owner(owner)
{
    // The object name carries the mode, so mode 2 gives Screen2.
    setObjectName(QStringLiteral("Screen%1").arg(mode));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The starting grid comes from the owner's view state and is clamped like every later grid.
    const uint32_t state = owner.ViewState();
    m_rows = Clamp19(ViewStateRows(state));
    m_cols = Clamp19(ViewStateCols(state));
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("8014"));
    // The pointer's messages over the canvas and the cells come to the screen
    // (routePointer); the bars inside a cell take their own.
    m_canvas->setMouseTracking(true);
    // The filter lets eventFilter see the canvas's pointer events before the canvas does.
    m_canvas->installEventFilter(this);
    m_canvas->setAutoFillBackground(true);
    QPalette black = m_canvas->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_canvas->setPalette(black);
    // From here on ActiveCellTable returns this screen's table, even while its slots are still
    // empty.
    g_activeCells = &m_cells;
    if (parent)
        setGeometry(parent->rect());
    // The canvas covers the screen's whole client area; resizeEvent keeps it that way.
    m_canvas->setGeometry(rect());
    // The font system's database is read here, at start-up, not at the first image.
    OverlayFont();
}

CScreenBase::~CScreenBase()
{
    // Cells are destroyed while the screen and its canvas still exist.
    DeleteCells();
    if (g_activeCells == &m_cells)
        g_activeCells = nullptr;
}

// --- cells -------------------------------------------------------------------

std::unique_ptr<CImageCell> CScreenBase::MakeCell(int index, CImageObject* image)
{
    // Modes 2 and above get choice cells and lower modes get plain image cells; in both cases the
    // screen filters the new cell's pointer events, and the caller owns the returned cell.
    std::unique_ptr<CImageCell> cell;
    if (m_mode >= 2)
        cell = std::make_unique<CChoiceCell>(m_canvas, this, m_cols, m_rows, index, image);
    else
        cell = std::make_unique<CImageCell>(m_canvas, this, m_cols, m_rows, index, image);
    cell->installEventFilter(this);
    cell->show();
    return cell;
}

void CScreenBase::PrepareOverlayGlyphs()
{
    // Shared by every screen in the process. Once a font key has been inserted, its glyphs are not
    // rasterised again, and a null font is skipped.
    static std::set<QString> prepared;
    CViewFont* font = OverlayFont();
    if (!font || !prepared.insert(font->Font().key()).second)
        return;
    // Drawn as the cells draw their texts: into an RGB32 picture, whole lines
    // inside it, so every glyph is rasterised into the font's cache.
    static const QString kLines[] = {
        QStringLiteral("0123456789 L:W:()/.,-+%"),
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
        QStringLiteral("[]<>=*#_'\"!?&;|~@$^{}`"),
    };
    // Each text line gets twice the font height; for a height of 12 the scratch picture is 360 ×
    // 96 and the baselines fall at 18, 42, 66 and 90.
    const int line = font->Height() * 2;
    QImage scratch(font->Height() * 30, line * int(std::size(kLines)), QImage::Format_RGB32);
    if (scratch.isNull())
        return;
    scratch.fill(Qt::black);
    QPainter painter(&scratch);
    painter.setFont(font->Font());
    painter.setPen(Qt::white);
    for (std::size_t i = 0; i < std::size(kLines); ++i)
        painter.drawText(QPoint(0, line * int(i + 1) - font->Height() / 2), kLines[i]);
    // The cells' own status texts are laid out once here too.
    for (const QString& status : {QStringLiteral("..."), QStringLiteral("Loading ..."), QStringLiteral("Waiting ...")})
        TextOutOutlined(painter, 0, 0, status);
}

// Empties all 81 slots, not only the rows × cols in use.
void CScreenBase::DeleteCells()
{
    for (auto& cell : m_cells)
        cell.reset();
}

void CScreenBase::SetGrid(int rows, int cols)
{
    m_rows = Clamp19(rows);
    m_cols = Clamp19(cols);
}

// Cells are filled from slot 0 with no gaps, which lets CellAt and VU_REDRAW_ALL stop at the first
// empty slot. The grid is reported with columns in the high 16 bits, so 3 rows by 4 columns sends
// 0x00040003.
void CScreenBase::BuildGrid(int rows, int cols)
{
    DeleteCells();
    SetGrid(rows, cols);
    for (int k = 0; k < m_rows * m_cols; ++k)
        m_cells[std::size_t(k)] = MakeCell(k, nullptr);
    PrepareOverlayGlyphs();
    SendToControl(ViewMessage::Event, VE_GRID, intptr_t((m_cols << 16) | m_rows));
}

// Modes 2 and up keep the choice on the cell itself; modes 0 and 1 read the marked flag of the
// image the cell shows, so in those modes an empty cell is never chosen.
bool CScreenBase::Chosen(const CImageCell& cell, int mode)
{
    if (mode >= 2)
        return (cell.CellFlags() & kCellMarked) != 0;
    return cell.Image() && (cell.Image()->Flags() & kImageMarked);
}

CImageCell* CScreenBase::CellAt(QPoint point, bool imagesOnly) const
{
    // Hit-testing is done in global coordinates, so each cell's position inside the canvas needs
    // no separate mapping.
    const QPoint global = mapToGlobal(point);
    for (const auto& cell : m_cells) {
        if (!cell) {
            if (imagesOnly)
                continue;
            // Without imagesOnly, the first empty slot ends the search because the grid is filled
            // contiguously from slot 0.
            break;
        }
        if (imagesOnly && !cell->Image())
            continue;
        const QRect r(cell->mapToGlobal(QPoint(0, 0)), cell->size());
        // Edges are half-open: a cell 100 pixels wide that starts at x 0 holds x 99 but not x 100.
        if (global.x() >= r.left() && global.x() < r.left() + r.width() && global.y() >= r.top() &&
            global.y() < r.top() + r.height())
            return cell.get();
    }
    return nullptr;
}

void CScreenBase::FitToControl()
{
    // The screen and the canvas grow or shrink by the same difference, so a control that widened
    // by 50 widens both by 50.
    if (QWidget* control = parentWidget()) {
        const int dw = control->width() - width();
        const int dh = control->height() - height();
        resize(width() + dw, height() + dh);
        m_canvas->resize(m_canvas->width() + dw, m_canvas->height() + dh);
    }
    for (auto& cell : m_cells)
        if (cell)
            cell->RecalcLayout();
    // Runs after the layout, because the overlay font's height follows the cell size.
    PrepareOverlayGlyphs();
}

// --- hosts ---------------------------------------------------------------------

intptr_t CScreenBase::SendToScreen(ViewMessage message, int code, intptr_t param)
{
    return SendViewMessage(message, code, param);
}

intptr_t CScreenBase::SendToControl(ViewMessage message, int code, intptr_t param)
{
    return m_owner.SendViewMessage(message, code, param);
}

uint32_t CScreenBase::ViewState() const { return m_owner.ViewState(); }

int CScreenBase::RunningCinePlayers() const { return CPlayMultiFrameImage::RunningCount(); }

std::unique_ptr<QWidget> CScreenBase::OpenCineBar(CImageCell& cell, CImageObject* image, bool forward)
{
    return std::make_unique<CCineBarDlg>(cell, this, image, forward ? 1 : 0);
}

platform::Handle CScreenBase::SelectionRegion(CImageObject* image)
{
    // Only the first cell that shows the image and has an annotation layer answers; a null image,
    // or no such cell, yields 0.
    for (const auto& cell : m_cells)
        if (cell && image && cell->Image() == image && cell->Layer())
            return cell->Layer()->GetSelectionRegion();
    return 0;
}

intptr_t CScreenBase::SendViewMessage(ViewMessage message, int code, intptr_t param)
{
    // Only commands and updates are handled; any other message kind returns 0.
    if (message == ViewMessage::Command)
        return OnViewCommand(code, param);
    if (message == ViewMessage::Update)
        return OnViewUpdate(code, param);
    return 0;
}

bool CScreenBase::OnModeCommand(int, intptr_t) { return false; }
bool CScreenBase::OnModeUpdate(int, intptr_t) { return false; }

void CScreenBase::Announce(CImageObject* image)
{
    // By default the announcement runs through the screen's own update path, so every cell showing
    // the image refreshes and any pending stack position is reported.
    SendViewMessage(ViewMessage::Update, VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(image));
}

CImageObject* CScreenBase::CurrentImage() const
{
    // The first chosen cell in slot order that shows an image wins; the result is null when no
    // cell is chosen.
    for (const auto& cell : m_cells)
        if (cell && cell->Image() && IsChosen(*cell))
            return cell->Image();
    return nullptr;
}

// --- commands --------------------------------------------------------------------

intptr_t CScreenBase::OnViewCommand(int code, intptr_t param)
{
    // A mode's handler runs first, and by returning true it suppresses the common handling of that
    // code.
    if (OnModeCommand(code, param))
        return 0;
    switch (code) {
    case VC_LAYOUT:
        // A zero parameter leaves the grid unchanged; otherwise rows are the low 16 bits and
        // columns the next 16, so 0x00020003 builds 3 rows by 2 columns.
        if (param)
            BuildGrid(int(param & 0xFFFF), int((param >> 16) & 0xFFFF));
        break;
    case VC_RESET: Reset(int(param)); break;
    case VC_SET_WINDOW: SetWindow(param); break;
    case VC_ORIENT: Orient(int(param)); break;
    case VC_FIT: Fit(); break;
    case VC_INVERT: Invert(); break;
    case VC_PALETTE: ApplyPalette(param); break;
    case VC_DELETE_SHAPES: DeleteShapes(param != 0); break;
    case VC_RUBBER_BAND: RubberBand(param); break;
    case VC_PAN_DONE:
    case VC_ZOOM_DONE:
    // The parameter is the image whose pan, zoom or window the other targets copy.
    case VC_WINDOW_DONE: CopyDone(code, reinterpret_cast<CImageObject*>(param)); break;
    default: break;
    }
    return 0;
}

void CScreenBase::ResetColours(CImageObject* image)
{
    // The palette copy is dropped even when the display DIB is not 8-bit and no grey ramp can be
    // written.
    image->m_palette.reset();
    WithEightBitColours(image, [](platform::RgbQuad* colours) {
        for (int i = 0; i < 256; ++i)
            colours[i] = platform::RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    });
}

void CScreenBase::TakePreset(CImageObject* image, int preset)
{
    // An image without presets keeps its window.
    if (image->m_presetCount <= 0)
        return;
    // An out-of-range preset takes the nearest one: with three presets, 5 picks index 2 and -1
    // picks index 0.
    const int index = std::clamp(preset, 0, image->m_presetCount - 1);
    image->m_windowWidth = image->m_presetWidths[index];
    image->m_windowCentre = image->m_presetCentres[index];
}

void CScreenBase::Reset(int preset)
{
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded())
            continue;
        ResetColours(image);
        // Presets are taken only for single-sample images; colour images keep their window values.
        if (image->m_samplesPerPixel == 1)
            TakePreset(image, preset);
        image->SetFlags(kImageModified);
        AnnounceColours(image);
    }
}

void CScreenBase::SetWindow(intptr_t pair)
{
    // A null parameter does nothing; only loaded single-sample images take the new values, and no
    // announcement follows.
    if (!pair)
        return;
    const auto* values = reinterpret_cast<const int32_t*>(pair);  // {centre, width}
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded() || image->m_samplesPerPixel != 1)
            continue;
        image->m_windowCentre = values[0];
        image->m_windowWidth = values[1];
        image->SetFlags(kImageModified);
    }
}

void CScreenBase::OrientImage(CImageObject* image, int flags)
{
    image->SetFlags(kImageModified);
    // Each call makes only one change, tested in the order 0x8000, 0x4000, 0x2000: toggle the
    // horizontal flip, toggle the vertical flip, or make a quarter turn whose direction follows
    // 0x1000. So 0xA000 flips horizontally and does not turn, and the image is marked modified
    // even when no bit matches.
    if (flags & 0x8000)
        image->AssignFlags(kImageFlipHorizontal, (image->Flags() & kImageFlipHorizontal) ^ kImageFlipHorizontal);
    else if (flags & 0x4000)
        image->AssignFlags(kImageFlipVertical, (image->Flags() & kImageFlipVertical) ^ kImageFlipVertical);
    else if (flags & 0x2000)
        image->Rotate((flags & 0x1000) ? -1 : 1);
}

void CScreenBase::Orient(int flags)
{
    for (CImageObject* image : TargetImages())
        if (image->IsLoaded())
            OrientImage(image, flags);
    // Only chosen cells are redrawn, whichever images TargetImages returned.
    for (auto& cell : m_cells)
        if (cell && cell->Image() && IsChosen(*cell))
            cell->Redraw();
}

void CScreenBase::Fit()
{
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded())
            continue;
        // Zoom, pan and both flips are reset along with the turns.
        image->m_zoom = 1.0;
        image->m_panX = image->m_panY = 0;
        image->ClearFlags(kImageFlipHorizontal | kImageFlipVertical);
        // Turns are undone with the fewest quarter turns: one turn is turned back once, three are
        // turned forward once, and two are turned forward twice.
        switch (image->QuarterTurns()) {
        case 1: image->Rotate(-1); break;
        case 2: image->Rotate(1); image->Rotate(1); break;
        case 3: image->Rotate(1); break;
        default: break;
        }
        image->SetFlags(kImageModified);
        Announce(image);
    }
}

bool CScreenBase::InvertColours(CImageObject* image)
{
    // Each blue, green and red value v becomes 255 - v (30 becomes 225) and the reserved byte is
    // zeroed. The palette copy is complemented alongside, so inverting twice restores both.
    return WithEightBitColours(image, [image](platform::RgbQuad* colours) {
        for (int i = 0; i < 256; ++i) {
            colours[i] = platform::RgbQuad{uint8_t(255 - colours[i].rgbBlue), uint8_t(255 - colours[i].rgbGreen),
                                           uint8_t(255 - colours[i].rgbRed), 0};
            if (image->m_palette) {
                auto& copy = (*image->m_palette)[std::size_t(i)];
                copy.rgbBlue = uint8_t(255 - copy.rgbBlue);
                copy.rgbGreen = uint8_t(255 - copy.rgbGreen);
                copy.rgbRed = uint8_t(255 - copy.rgbRed);
            }
        }
    });
}

void CScreenBase::Invert()
{
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded())
            continue;
        // The result is ignored, so an image whose display DIB is not 8-bit is still announced.
        InvertColours(image);
        AnnounceColours(image);
    }
}

void CScreenBase::ApplyPalette(intptr_t handle)
{
    // The entries cross as a colour control's PaletteEntries handle; a value that
    // names none is refused.
    std::shared_ptr<colour::PaletteEntries> entries = colour::FindPaletteEntries(platform::Handle(handle));
    if (!entries)
        return;
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded() || image->m_samplesPerPixel != 1 || !image->m_displayDib)
            continue;
        // Images of at most 8 allocated bits take the entries as their palette copy, which a
        // CLutControl applies at once. Deeper images have the entries written straight into the
        // 8-bit display colour table.
        if (image->m_bitsAllocated <= 8) {
            if (!image->m_palette)
                image->m_palette = std::make_unique<std::array<platform::RgbQuad, 256>>();
            std::copy(entries->begin(), entries->end(), image->m_palette->begin());
            CLutControl lut;
            lut.ApplyNow(image);
            lut.Stop();
        } else {
            WithEightBitColours(image, [&](platform::RgbQuad* colours) {
                std::copy(entries->begin(), entries->end(), colours);
            });
        }
        AnnounceColours(image);
    }
}

void CScreenBase::DeleteShapes(bool all)
{
    CImageCell* current = nullptr;
    for (const auto& cell : m_cells) {
        if (!cell)
            continue;
        // Mode 0 picks the first cell whose image is marked; other modes pick the first
        // highlighted cell.
        const bool hit = m_mode == 0 ? (cell->Image() && (cell->Image()->Flags() & kImageMarked))
                                     : (cell->CellFlags() & kCellHighlighted) != 0;
        if (hit) {
            current = cell.get();
            break;
        }
    }
    if (!current || !current->Layer())
        return;
    // The layer draws its deletion through a painter, so a throwaway picture of the cell's size
    // serves as the target; the minimum of 1 keeps the picture valid for a cell with zero width or
    // height.
    QImage scratch(std::max(1, current->width()), std::max(1, current->height()), QImage::Format_RGB32);
    QPainter painter(&scratch);
    DrawContext dc{&painter, 0xFFFFFF};
    if (all)
        current->Layer()->DeleteAll(dc);
    else
        current->Layer()->DeleteSelection(dc);
    painter.end();
    CImageObject* image = current->Image();
    // The layer goes back into the image at once, so deleted shapes stay deleted
    // when the image leaves the cell or the study closes.
    std::string overlay;
    current->Layer()->SaveOverlay(overlay);
    image->m_overlayString = overlay;
    image->SetFlags(kImageModified);
    current->Redraw();
    // In mode 0 the image is not announced, so the redraw above is the only refresh.
    if (m_mode != 0)
        Announce(image);
}

void CScreenBase::RubberBand(intptr_t rect)
{
    if (!rect)
        return;
    // The band is compared with each cell's rectangle in global coordinates, so it is taken as
    // given in global coordinates too.
    const Rect band = *reinterpret_cast<const Rect*>(rect);
    const QRect b(band.left, band.top, band.Width(), band.Height());
    for (int k = 0; k < m_rows * m_cols; ++k) {
        CImageCell* cell = m_cells[std::size_t(k)].get();
        if (!cell || !cell->Image())
            continue;
        const QRect r(cell->mapToGlobal(QPoint(0, 0)), cell->size());
        const bool meets = r.intersects(b);
        const bool chosen = IsChosen(*cell);
        // A cell is touched only when being chosen and being met by the band disagree, so cells
        // already in the right state are left alone.
        if (meets != chosen)
            cell->Mark(true, false);
    }
}

void CScreenBase::CopyDone(int code, CImageObject* source)
{
    if (!source)
        return;
    // In mode 0 the control hears of the source's window change before the copies are made.
    if (code == VC_WINDOW_DONE && m_mode == 0)
        SendToControl(ViewMessage::Event, VE_MODIFIED, reinterpret_cast<intptr_t>(source));
    int took = 0;
    for (CImageObject* image : TargetImages()) {
        // Modes 0 and 1 skip the source itself, while modes 2 and 3 include it; unloaded or busy
        // images are always left out.
        if (!image->IsLoaded() || image->IsBusy() || (m_mode <= 1 && image == source))
            continue;
        switch (code) {
        case VC_PAN_DONE:
            image->m_panX = source->m_panX;
            image->m_panY = source->m_panY;
            break;
        case VC_ZOOM_DONE: image->m_zoom = source->m_zoom; break;
        default:
            image->m_windowWidth = source->m_windowWidth;
            image->m_windowCentre = source->m_windowCentre;
            break;
        }
        image->SetFlags(kImageModified);
        ++took;
        // Window copies are not announced one by one, but pan and zoom copies are.
        if (code != VC_WINDOW_DONE)
            Announce(image);
    }
    // VU_RESUME_LUT is sent after a window copy in any mode but 0; in mode 0 it is sent only when
    // at least one image took the window.
    if (code == VC_WINDOW_DONE && (m_mode != 0 || took > 0))
        SendToControl(ViewMessage::Update, VU_RESUME_LUT, 0);
}

// --- updates ---------------------------------------------------------------------

void CScreenBase::ReportStackPosition(CImageObject* image)
{
    // The flag is cleared before reporting, so each time the flag is set yields one report.
    if (image->Flags() & kImageReportPosition) {
        image->ClearFlags(kImageReportPosition);
        SendToControl(ViewMessage::Event, VE_STACK_POSITION, image->GetIndex());
    }
}

void CScreenBase::ImageChanged(CImageObject* image, bool firstOnly)
{
    // With firstOnly false, every cell showing the image is updated.
    for (auto& cell : m_cells) {
        if (cell && cell->Image() == image) {
            cell->OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(image));
            if (firstOnly)
                break;
        }
    }
}

intptr_t CScreenBase::OnViewUpdate(int code, intptr_t param)
{
    if (OnModeUpdate(code, param))
        return 0;
    auto* image = reinterpret_cast<CImageObject*>(param);
    switch (code) {
    case VU_IMAGE_CHANGED:
        if (image) {
            ImageChanged(image, false);
            ReportStackPosition(image);
        }
        break;
    case VU_UNMARK_OTHERS:
        if (image)
            for (auto& cell : m_cells)
                if (cell && cell->Image() && cell->Image() != image) {
                    cell->Image()->ClearFlags(kImageMarked);
                    cell->DrawFrame();
                }
        break;
    case VU_SIZE: FitToControl(); break;
    case VU_REDRAW_ALL:
        // Only a zero parameter redraws. The wait cursor spans the whole pass, which stops at the
        // first empty slot.
        if (param == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            for (auto& cell : m_cells) {
                if (!cell)
                    break;
                cell->Redraw();
            }
            QApplication::restoreOverrideCursor();
        }
        break;
    case VU_CURRENT_CHANGED: SendToControl(ViewMessage::Event, VE_CURRENT_CHANGED, param); break;
    case VU_REFRESH_IMAGE:
        if (image) {
            for (auto& cell : m_cells) {
                if (cell && cell->Image() == image) {
                    // An empty string empties the layer too.
                    if (cell->Layer())
                        cell->Layer()->LoadOverlay(image->m_overlayString);
                    cell->OnViewUpdate(VU_IMAGE_CHANGED, param);
                    if (m_mode == 0)
                        SendToControl(ViewMessage::Event, VE_MODIFIED, param);
                    // Only the first cell showing the image is refreshed; the stack position is
                    // reported even when no cell shows the image.
                    break;
                }
            }
            ReportStackPosition(image);
        }
        break;
    case VU_GET_CURRENT:
        // The parameter is where the current image is stored; it is left untouched when nothing is
        // chosen.
        if (param)
            if (CImageObject* current = CurrentImage())
                *reinterpret_cast<CImageObject**>(param) = current;
        break;
    case VU_STOP_CINE:
        for (auto& cell : m_cells)
            if (cell)
                cell->OnViewUpdate(VU_STOP_CINE, 0);
        break;
    case VU_DETACH_ALL:
        // Every occupied slot of the table is emptied, whatever the mode.
        for (auto& cell : m_cells)
            if (cell)
                cell->SetImage(nullptr);
        break;
    default: break;
    }
    return 0;
}

void CScreenBase::ReleaseImage(CImageObject* image)
{
    if (!image)
        return;
    for (auto& cell : m_cells)
        if (cell && cell->Image() == image)
            cell->SetImage(nullptr);  // its annotations go back into the image first
}

// --- pointer ---------------------------------------------------------------------

bool CScreenBase::InteractionOff() const { return (m_owner.ViewState() & kViewStateInteractionOff) != 0; }

void CScreenBase::OnLButtonDown(unsigned keys, QPoint point)
{
    if (HasPending())
        return;  // the press of a placement reaches no cell
    if (CImageCell* cell = CellAt(point))
        cell->OnLButtonDown(keys, cell->mapFrom(this, point));
}

void CScreenBase::OnLButtonUp(unsigned keys, QPoint point)
{
    // With a placement waiting, the release places it into the cell under the pointer and that
    // cell never sees the release; outside any cell, the placement keeps waiting.
    if (HasPending()) {
        if (CImageCell* cell = CellAt(point))
            PlacePending(cell);
        return;
    }
    if (CImageCell* cell = CellAt(point))
        cell->OnLButtonUp(keys, cell->mapFrom(this, point));
}

void CScreenBase::OnMouseMove(unsigned keys, QPoint point)
{
    // Cells in slots before the one under the pointer lose their highlight first; with no cell
    // under the pointer, this clears every cell up to the first empty slot.
    CImageCell* under = CellAt(point);
    std::size_t k = 0;
    for (; k < m_cells.size() && m_cells[k] && m_cells[k].get() != under; ++k)
        m_cells[k]->SetHighlight(false);
    if (!under)
        return;
    // While a placement waits, cells after the one under the pointer keep their highlight and the
    // cell gets no move.
    if (HasPending()) {
        ShowPlacementCursor();
        return;
    }
    for (std::size_t j = k + 1; j < m_cells.size() && m_cells[j]; ++j)
        m_cells[j]->SetHighlight(false);
    // The hover notice goes out only while the cell is not yet highlighted, and before the cell
    // handles the move.
    if (under->Image() && !(under->CellFlags() & kCellHighlighted))
        SendToControl(ViewMessage::Event, VE_HOVER_IMAGE, reinterpret_cast<intptr_t>(under->Image()));
    under->OnMouseMove(keys, under->mapFrom(this, point));
}

void CScreenBase::OnRButtonDown(unsigned, QPoint point)
{
    CImageCell* cell = CellAt(point);
    if (!cell)
        return;
    cell->Mark(false, true);
    // The position is sent in the parent's coordinates, with y in the high 16 bits and x in the
    // low 16, so x 10, y 20 gives 0x0014000A. Posting queues the notice rather than handling it
    // during the press.
    const QPoint at = parentWidget() ? mapTo(parentWidget(), point) : point;
    m_owner.PostViewMessage(ViewMessage::Event, VE_CONTEXT_MENU,
                            intptr_t(int32_t((uint32_t(at.y()) << 16) | (uint32_t(at.x()) & 0xFFFF))));
}

void CScreenBase::OnLButtonDblClk(unsigned, QPoint point)
{
    // Without the double flag the mode decides, given whatever cell, possibly none, is under the
    // pointer.
    if (!(m_owner.ViewState() & kViewStateDoubleFlag)) {
        OnPlainDoubleClick(CellAt(point));
        return;
    }
    // Only cells that show an image can take the double click, so the image read below is not
    // null.
    CImageCell* cell = CellAt(point, true);
    if (!cell)
        return;
    CImageObject* image = cell->Image();
    if (cell->Layer()) {
        std::string overlay;
        cell->Layer()->SaveOverlay(overlay);
        // The image is marked modified only when the layer's saved overlay differs from the one it
        // holds.
        if (overlay != image->m_overlayString) {
            image->m_overlayString = overlay;
            image->SetFlags(kImageModified);
        }
    }
    SendToControl(ViewMessage::Event, VE_IMAGE_CLICKED, reinterpret_cast<intptr_t>(image));
}

bool CScreenBase::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // A cell that holds the mouse (a drag it captured) takes the messages itself.
    if (!widget || widget == QWidget::mouseGrabber())
        return false;
    // As the screen's own message, in its client coordinates (the modes filter
    // them as they filter their own).
    const auto& original = *static_cast<QMouseEvent*>(event);
    // The position is mapped from the watched widget into the screen; scene and global positions,
    // buttons, modifiers and the device are kept.
    QMouseEvent mapped(original.type(), QPointF(widget->mapTo(this, original.position().toPoint())),
                       original.scenePosition(), original.globalPosition(), original.button(), original.buttons(),
                       original.modifiers(), original.pointingDevice());
    switch (event->type()) {
    case QEvent::MouseButtonPress: mousePressEvent(&mapped); break;
    case QEvent::MouseButtonRelease: mouseReleaseEvent(&mapped); break;
    case QEvent::MouseMove: mouseMoveEvent(&mapped); break;
    default: mouseDoubleClickEvent(&mapped); break;
    }
    // Returning true stops the watched widget from also handling the event.
    return true;
}

void CScreenBase::mousePressEvent(QMouseEvent* event)
{
    // Every pointer handler does nothing while the view state has the interaction-off bit set.
    if (InteractionOff())
        return;
    const unsigned keys = PointerKeys(event->buttons(), event->modifiers());
    // Only left and right presses are routed; middle presses are dropped.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(keys, event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(keys, event->position().toPoint());
}

void CScreenBase::mouseReleaseEvent(QMouseEvent* event)
{
    if (InteractionOff())
        return;
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(PointerKeys(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CScreenBase::mouseMoveEvent(QMouseEvent* event)
{
    if (InteractionOff())
        return;
    OnMouseMove(PointerKeys(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CScreenBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (InteractionOff())
        return;
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(PointerKeys(event->buttons(), event->modifiers()), event->position().toPoint());
}

void CScreenBase::resizeEvent(QResizeEvent*)
{
    // The canvas always covers the whole screen, and the cells then lay themselves out inside it.
    m_canvas->setGeometry(rect());
    for (auto& cell : m_cells)
        if (cell)
            cell->RecalcLayout();
    PrepareOverlayGlyphs();
}

void CScreenBase::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape never close a screen.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting the key keeps it from propagating to the parent widgets.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
