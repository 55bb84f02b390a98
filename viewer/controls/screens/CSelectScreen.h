#pragma once
// The screen of display mode 3, series rows: each row of the rows × cols grid shows
// consecutive images of one stack. Placing an image lays its stack from the first
// image along the row clicked; a push-like button at each end of every row (the two
// kept equal) picks the rows that the toolbar steps (first, previous, next, last),
// and "全选", "全不选", "反向选取" choose all, none or the other rows. Row buttons
// keep their states across layouts. User-interface thread only.

#include "viewer/controls/screens/CCellChoiceScreen.h"

#include <array>

class QAction;
class QPushButton;
class QToolBar;

class CSelectScreen : public CCellChoiceScreen {
public:
    enum Command : int { kFirst = 32768, kPrevious = 32769, kNext = 32772, kLast = 32773, kAll = 202, kNone = 203,
                         kInvert = 204, kLeftRow = 2320, kRightRow = 2300 };
    static constexpr int kBarHeight = 44;     // the bar under the canvas, pixels
    static constexpr int kRowButtonWidth = 15;

    CSelectScreen(QWidget* parent, IViewControl& owner);
    ~CSelectScreen() override;

    // A row button (2320 + r, 2300 + r), a row-choice button or a toolbar button.
    void OnCommand(int id);
    bool RowOn(int row) const;
    QPushButton* RowButton(int id) const;

protected:
    void BuildGrid(int rows, int cols) override;
    std::vector<CImageObject*> TargetImages() const override;
    bool OnModeUpdate(int code, intptr_t param) override;
    void PlacePending(CImageCell* cell) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildBar();
    // The canvas between the row buttons above the bar, the cells, the row buttons.
    void LayOut();
    // Cell (row, c) shows `image` and the images after it, empty past the stack's end.
    void FillRow(int row, CImageObject* image);
    void SetRow(int row, bool on);
    CImageObject* RowFirst(int row) const;

    std::array<QPushButton*, 10> m_left{};
    std::array<QPushButton*, 10> m_right{};
    QWidget* m_bar = nullptr;
    QToolBar* m_toolbar = nullptr;
};
