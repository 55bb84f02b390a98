#pragma once
// The screen of display mode 1: rows × cols cells that start empty and take images
// one at a time. VU_PLACE_IMAGE names the pending image (an image already placed
// cannot be pending); the next left-button release over a cell places it there,
// setting its placed flag (0x80) and clearing that of the image it replaces, and
// reports VE_CELL_IMAGE_CHANGED for the image replaced, then VE_STACK_POSITION and
// VE_CELL_IMAGE_CHANGED for the image placed. Choice by image marks of the cells'
// images; reset, invert and palette results go to the cell holding the image.
// User-interface thread only.

#include "viewer/controls/screens/CScreenBase.h"

class CGridScreenEx : public CScreenBase {
public:
    static constexpr int kTemplate = 8014;

    CGridScreenEx(QWidget* parent, IViewControl& owner);
    ~CGridScreenEx() override;

    CImageObject* Pending() const { return m_pending; }
    // Also drops the image when it waits to be placed.
    void ReleaseImage(CImageObject* image) override;

protected:
    std::vector<CImageObject*> TargetImages() const override;
    bool OnModeCommand(int code, intptr_t param) override;
    bool OnModeUpdate(int code, intptr_t param) override;
    bool HasPending() const override { return m_pending != nullptr; }
    void PlacePending(CImageCell* cell) override;
    void ShowPlacementCursor() override;
    // Reset: loaded targets get the grey ramp and lose the palette copy; the loaded
    // one-sample ones take the preset and are marked modified.
    void Reset(int preset) override;
    // To the cell that shows the image, without the stack-position report.
    void AnnounceColours(CImageObject* image) override;

private:
    CImageObject* m_pending = nullptr;
};
