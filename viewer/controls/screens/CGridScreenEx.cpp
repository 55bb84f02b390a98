/*
 * Runs display mode 1, where cells start empty and images are placed one at a time: VU_PLACE_IMAGE
 * stores a pending image, and PlacePending moves it into the cell the base hands over, moving the
 * placed flag from the replaced image to the new one. Choice is the marked flag of images shown in
 * cells, and Reset and AnnounceColours act on those images only.
 */
#include "viewer/controls/screens/CGridScreenEx.h"

#include "viewer/image/CImageObject.h"

#include <algorithm>

CGridScreenEx::CGridScreenEx(QWidget* parent, IViewControl& owner) : CScreenBase(1, parent, owner)
{
    FitToControl();
    SendViewMessage(ViewMessage::Command, VC_LAYOUT, intptr_t((m_cols << 16) | m_rows));
}

CGridScreenEx::~CGridScreenEx() = default;

std::vector<CImageObject*> CGridScreenEx::TargetImages() const
{
    std::vector<CImageObject*> targets;
    for (const auto& cell : m_cells) {
        CImageObject* image = cell ? cell->Image() : nullptr;
        // An image shown in two cells is listed once.
        if (image && (image->Flags() & kImageMarked) && std::find(targets.begin(), targets.end(), image) == targets.end())
            targets.push_back(image);
    }
    return targets;
}

bool CGridScreenEx::OnModeCommand(int code, intptr_t param)
{
    switch (code) {
    case VC_SELECT_PAGE:
    case VC_ENUM_PICTURES: return true;  // mode 0 only
    case VC_SELECT_ALL: {
        CImageObject* first = nullptr;
        for (auto& cell : m_cells) {
            if (!cell || !cell->Image())
                continue;
            if (param)
                cell->Image()->SetFlags(kImageMarked);
            else
                cell->Image()->ClearFlags(kImageMarked);
            cell->DrawFrame();
            // The first shown image in cell order is announced as current; with no image shown
            // nothing is sent.
            if (!first)
                first = cell->Image();
        }
        if (first)
            SendViewMessage(ViewMessage::Update, VU_CURRENT_CHANGED, reinterpret_cast<intptr_t>(first));
        return true;
    }
    default: return false;
    }
}

bool CGridScreenEx::OnModeUpdate(int code, intptr_t param)
{
    auto* image = reinterpret_cast<CImageObject*>(param);
    switch (code) {
    case VU_SHOW_FROM: return true;  // mode 0 only
    case VU_PLACE_IMAGE:
        // A null or already placed image cancels any pending one and restores the cursor; an
        // accepted image leaves the cursor as it is here.
        m_pending = image && !(image->Flags() & kImagePlaced) ? image : nullptr;
        if (!m_pending)
            unsetCursor();
        return true;
    case VU_DETACH_ALL:
        m_pending = nullptr;
        unsetCursor();
        return false;  // the frame empties the cells
    default: return false;
    }
}

void CGridScreenEx::ReleaseImage(CImageObject* image)
{
    // The pending pointer is dropped before the base releases the image, so a later release over a
    // cell places nothing.
    if (image && image == m_pending) {
        m_pending = nullptr;
        unsetCursor();
    }
    CScreenBase::ReleaseImage(image);
}

void CGridScreenEx::ShowPlacementCursor()
{
    setCursor(Qt::CrossCursor);  // the placement cursor
}

void CGridScreenEx::PlacePending(CImageCell* cell)
{
    CImageObject* placed = m_pending;
    // The replaced image loses its placed flag, so it can be pending again, and the control hears
    // of it before the new image.
    if (CImageObject* former = cell->Image()) {
        former->ClearFlags(kImagePlaced);
        SendToControl(ViewMessage::Event, VE_CELL_IMAGE_CHANGED, reinterpret_cast<intptr_t>(former));
    }
    placed->SetFlags(kImagePlaced);
    cell->SetImage(placed);
    m_pending = nullptr;
    unsetCursor();
    SendToControl(ViewMessage::Event, VE_STACK_POSITION, placed->GetIndex());
    SendToControl(ViewMessage::Event, VE_CELL_IMAGE_CHANGED, reinterpret_cast<intptr_t>(placed));
}

void CGridScreenEx::Reset(int preset)
{
    for (CImageObject* image : TargetImages()) {
        // Targets that are not loaded are skipped: no colour reset, no preset and no announcement.
        if (!image->IsLoaded())
            continue;
        ResetColours(image);
        // Only the one-sample images count as modified: their window is what a
        // reset gives back.
        if (image->m_samplesPerPixel == 1) {
            TakePreset(image, preset);
            image->SetFlags(kImageModified);
        }
        AnnounceColours(image);
    }
}

void CGridScreenEx::AnnounceColours(CImageObject* image)
{
    // An image sits in one cell of this screen at most; every cell that shows it
    // is told all the same.
    ImageChanged(image, false);
}
