#pragma once
// What the screens of display modes 2 and 3 share: the choice lives in the cells
// (their selection, not the images' marks), an image waits to be placed by the next
// left-button release over a cell, and the tiled-pages codes of mode 0 are ignored.
// Selecting all cells, clearing the others on an exclusive choice and the pending
// image are kept here; placing it is the mode's own. User-interface thread only.

#include "viewer/controls/screens/CScreenBase.h"

class CCellChoiceScreen : public CScreenBase {
public:
    CCellChoiceScreen(int mode, QWidget* parent, IViewControl& owner);
    ~CCellChoiceScreen() override;

    CImageObject* Pending() const { return m_pending; }

protected:
    bool OnModeCommand(int code, intptr_t param) override;
    bool OnModeUpdate(int code, intptr_t param) override;
    bool HasPending() const override { return m_pending != nullptr; }
    void ShowPlacementCursor() override;
    // Takes the pending image for placing; the tool cursor returns.
    CImageObject* TakePending();
    // Selects or clears a cell that shows a loaded image, redrawing its frame, and
    // reports nothing.
    void SetSelected(CImageCell& cell, bool selected);

private:
    CImageObject* m_pending = nullptr;
    int m_quiet = 0;
};
