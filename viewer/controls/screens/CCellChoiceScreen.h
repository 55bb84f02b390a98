#pragma once
// What the screens of display modes 2 and 3 share: the choice lives in the cells
// (their selection, not the images' marks), an image waits to be placed by the next
// left-button release over a cell, and the tiled-pages codes of mode 0 are ignored.
// Selecting all cells, clearing the others on an exclusive choice, the pending image
// and these modes' reset, orient and invert are kept here; placing is the mode's
// own. User-interface thread only; an image that is not loaded yet is touched only
// while its busy bit is held here.

#include "viewer/controls/screens/CScreenBase.h"

class CCellChoiceScreen : public CScreenBase {
public:
    CCellChoiceScreen(int mode, QWidget* parent, IViewControl& owner);
    ~CCellChoiceScreen() override;

    CImageObject* Pending() const { return m_pending; }
    // Also drops the image when it waits to be placed.
    void ReleaseImage(CImageObject* image) override;

protected:
    bool OnModeCommand(int code, intptr_t param) override;
    bool OnModeUpdate(int code, intptr_t param) override;
    bool HasPending() const override { return m_pending != nullptr; }
    void ShowPlacementCursor() override;
    // Reset: the colours of loaded targets; the preset and the modified mark on every
    // one-sample target, loaded or not; announced: mode 2 every target, mode 3 the
    // loaded ones.
    void Reset(int preset) override;
    // Every loaded target flipped or turned, then every target announced once.
    void Orient(int flags) override;
    // Loaded targets with an 8-bit display DIB (mode 2: one-sample ones) inverted;
    // mode 2 announces those that have a DIB, mode 3 redraws the cells of each one.
    void Invert() override;
    // Takes the pending image for placing; the tool cursor returns.
    CImageObject* TakePending();
    // Selects or clears a cell whatever it shows, redrawing its frame when that
    // changes, and reports nothing.
    void SetSelected(CImageCell& cell, bool selected);

private:
    CImageObject* m_pending = nullptr;
};
