#include "viewer/controls/screens/CCellChoiceScreen.h"

#include "viewer/controls/screens/CChoiceCell.h"

#include "viewer/image/CImageObject.h"

CCellChoiceScreen::CCellChoiceScreen(int mode, QWidget* parent, IViewControl& owner) : CScreenBase(mode, parent, owner)
{
}

CCellChoiceScreen::~CCellChoiceScreen() = default;

void CCellChoiceScreen::SetSelected(CImageCell& cell, bool selected)
{
    // Whatever the cell shows: a cell whose image a worker holds, or that shows none
    // any more, is chosen or cleared like the others.
    if (auto* choice = dynamic_cast<CChoiceCell*>(&cell))
        choice->Select(selected);
}

bool CCellChoiceScreen::OnModeCommand(int code, intptr_t param)
{
    switch (code) {
    case VC_SELECT_PAGE:
    case VC_ENUM_PICTURES: return true;  // mode 0 only
    case VC_SELECT_ALL: {
        CImageObject* first = nullptr;
        for (auto& cell : m_cells) {
            if (!cell || !cell->Image())
                continue;
            SetSelected(*cell, param != 0);
            cell->DrawFrame();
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

bool CCellChoiceScreen::OnModeUpdate(int code, intptr_t param)
{
    auto* image = reinterpret_cast<CImageObject*>(param);
    switch (code) {
    case VU_SHOW_FROM: return true;  // mode 0 only
    case VU_UNMARK_OTHERS:
        if (image)
            for (auto& cell : m_cells)
                if (cell && cell->Image() != image && !(cell->CellFlags() & kCellHighlighted)) {
                    SetSelected(*cell, false);
                    cell->DrawFrame();
                }
        return true;
    case VU_PLACE_IMAGE:
        m_pending = image;  // whatever its flags: these modes do not mark placed images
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

void CCellChoiceScreen::ShowPlacementCursor() { setCursor(Qt::CrossCursor); }

void CCellChoiceScreen::Reset(int preset)
{
    for (CImageObject* image : TargetImages()) {
        const bool loaded = image->IsLoaded() != 0;
        if (loaded)
            ResetColours(image);
        // An image not loaded yet takes the preset too; while a worker reads it (its
        // busy bit is held) its fields are the worker's, and it is left alone.
        const bool held = !loaded && image->TryAcquireBusy();
        if ((loaded || held) && image->m_samplesPerPixel == 1) {
            TakePreset(image, preset);
            image->SetFlags(kImageModified);
        }
        if (held)
            image->ReleaseBusy();
        if (loaded || m_mode == 2)
            Announce(image);
    }
}

void CCellChoiceScreen::Orient(int flags)
{
    // 8-bit images are flipped and turned too: a flip asked for on an 8-bit stack
    // would otherwise do nothing.
    const std::vector<CImageObject*> targets = TargetImages();
    for (CImageObject* image : targets)
        if (image->IsLoaded())
            OrientImage(image, flags);
    for (CImageObject* image : targets)
        Announce(image);
}

void CCellChoiceScreen::Invert()
{
    for (CImageObject* image : TargetImages()) {
        if (!image->IsLoaded())
            continue;
        if (m_mode == 2) {
            if (image->m_samplesPerPixel == 1)
                InvertColours(image);
            if (image->m_displayDib)
                Announce(image);
        } else {
            InvertColours(image);
            // To the cells that show it, without the stack-position report; every
            // such cell, so a second cell showing the image is not left stale.
            ImageChanged(image, false);
        }
    }
}

void CCellChoiceScreen::ReleaseImage(CImageObject* image)
{
    if (image && image == m_pending)
        TakePending();
    CScreenBase::ReleaseImage(image);
}

CImageObject* CCellChoiceScreen::TakePending()
{
    CImageObject* image = m_pending;
    m_pending = nullptr;
    unsetCursor();
    return image;
}
