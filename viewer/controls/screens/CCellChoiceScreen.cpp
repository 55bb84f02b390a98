#include "viewer/controls/screens/CCellChoiceScreen.h"

#include "viewer/image/CImageObject.h"

CCellChoiceScreen::CCellChoiceScreen(int mode, QWidget* parent, IViewControl& owner) : CScreenBase(mode, parent, owner)
{
}

CCellChoiceScreen::~CCellChoiceScreen() = default;

void CCellChoiceScreen::SetSelected(CImageCell& cell, bool selected)
{
    if (IsChosen(cell) == selected)
        return;
    ++m_quiet;  // the toggle reports the cell as current; a bulk change does not
    cell.Mark(true, false);
    --m_quiet;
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
    case VU_CURRENT_CHANGED: return m_quiet > 0;
    case VU_UNMARK_OTHERS:
        if (image)
            for (auto& cell : m_cells)
                if (cell && cell->Image() != image && !(cell->CellFlags() & kCellHighlighted))
                    SetSelected(*cell, false);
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

CImageObject* CCellChoiceScreen::TakePending()
{
    CImageObject* image = m_pending;
    m_pending = nullptr;
    unsetCursor();
    return image;
}
