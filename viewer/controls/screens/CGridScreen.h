#pragma once
// The screen of display mode 0: the shown stack tiled over rows × cols cells page
// by page (VE_PAGES tells the host the page and the last page), VC_SELECT_PAGE,
// VC_ENUM_PICTURES, VU_SHOW_FROM, and a double click that switches between the grid
// and the single image, returning to the saved grid on the image's page. Choice by
// image marks over the whole stack. User-interface thread only.

#include "viewer/controls/screens/CScreenBase.h"

class CGridScreen : public CScreenBase {
public:
    static constexpr int kTemplate = 8013;

    CGridScreen(QWidget* parent, IViewControl& owner);
    ~CGridScreen() override;

    CImageObject* ShownStack() const { return m_stack; }
    // A shown stack that starts at the image is forgotten and every cell emptied.
    void ReleaseImage(CImageObject* image) override;
    // Rebuilds the tiling: the grid (cells kept when it does not change), the stack
    // of `image` from the page that holds `anchor` (page 0 without one).
    void BuildGrid(int rows, int cols, CImageObject* image, CImageObject* anchor);

protected:
    void BuildGrid(int rows, int cols) override { BuildGrid(rows, cols, m_stack, nullptr); }
    std::vector<CImageObject*> TargetImages() const override;
    bool OnModeCommand(int code, intptr_t param) override;
    bool OnModeUpdate(int code, intptr_t param) override;
    void OnPlainDoubleClick(CImageCell* cell) override;
    CImageObject* CurrentImage() const override;

private:
    std::vector<CImageObject*> StackImages() const;
    void SelectPage(int page);
    void EnumPictures(int which);
    void SelectAll(bool choose);

    CImageObject* m_stack = nullptr;  // first image of the shown stack
};
