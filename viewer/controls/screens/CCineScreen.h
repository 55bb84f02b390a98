#pragma once
// The screen of display mode 2, the stack player: rows × cols cells that take images
// by placement (no placed flag) and a bar under the canvas that steps the selected
// cells through their stacks, one step with the toolbar or continuously at the
// slider's speed, turning at the ends (bounce) or starting over (loop). One timer runs
// all the time (the step interval while playing, 40 ms stopped). User-interface
// thread only.

#include "viewer/controls/screens/CCellChoiceScreen.h"

#include <QTimer>

class QAction;
class QButtonGroup;
class QSlider;
class QToolBar;

class CCineScreen : public CCellChoiceScreen {
public:
    // The toolbar's commands.
    enum Command : int { kFirst = 32768, kPrevious = 32769, kBackwards = 32770, kForwards = 32771, kNext = 32772,
                         kLast = 32773, kStop = 32774 };
    static constexpr uint32_t kPlaying = 0x8000, kBackward = 0x4000, kStepping = 0x1000;
    static constexpr int kBarHeight = 52;  // the bar under the canvas, pixels

    CCineScreen(QWidget* parent, IViewControl& owner);
    ~CCineScreen() override;

    // A toolbar button or one of the radio buttons 204/205.
    void OnCommand(int id);
    // The slider's scroll message: codes 0..7 restart the timer while playing.
    void OnSliderScroll(int code);
    // One step of the selected cells.
    void OnTimer();
    // The step interval of a slider position, milliseconds.
    static int StepInterval(int position) { return 360 - 40 * position; }

    uint32_t PlayFlags() const { return m_flags; }
    int PlayMode() const { return m_playMode; }  // 0 bounce, 1 loop
    int TimerInterval() const { return m_timer.interval(); }
    bool TimerActive() const { return m_timer.isActive(); }
    bool ButtonEnabled(int id) const;
    QSlider* Slider() const { return m_slider; }

protected:
    std::vector<CImageObject*> TargetImages() const override;
    bool OnModeUpdate(int code, intptr_t param) override;
    void PlacePending(CImageCell* cell) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildBar();
    // The canvas above the bar, the bar along the bottom, the cells again.
    void LayOutBar();
    void SetPlayingState(bool playing);
    // First, previous, next or last on every selected cell that shows a loaded image.
    void StepSelected(int id);

    uint32_t m_flags = 0;
    int m_playMode = 1;
    QWidget* m_bar = nullptr;
    QButtonGroup* m_modes = nullptr;
    QSlider* m_slider = nullptr;
    QToolBar* m_toolbar = nullptr;
    std::vector<std::pair<int, QAction*>> m_actions;
    QTimer m_timer;
};
