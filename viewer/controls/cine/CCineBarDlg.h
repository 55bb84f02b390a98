#pragma once
// The cine bar (dialog 203) at the bottom of a cell while its multi-frame image
// plays: trackbar 201 (speed 1..8), "R" 203 (bounce or wrap), "S" 202 (stop). It
// starts its player 40 ms after it opens, owns it and stops and joins it when it
// goes. "S" posts VC_CINE_ENDED to the cell, which deletes the bar. User-interface
// thread only.

#include "viewer/controls/cine/CPlayMultiFrameImage.h"

#include <QWidget>

#include <memory>

class CImageCell;
class CImageObject;
class ICellHost;
class QPushButton;
class QSlider;

class CCineBarDlg : public QWidget {
public:
    enum ControlId { kSlider = 201, kStop = 202, kBounce = 203 };
    static constexpr int kStartDelayMs = 40;

    // direction 1 plays forward, 0 backward.
    CCineBarDlg(CImageCell& cell, ICellHost* host, CImageObject* image, int direction);
    ~CCineBarDlg() override;

    // The slider moved to position (1..8): the interval becomes (8 - position) × 80 ms.
    void OnSlider(int position);
    void OnBounce();
    void OnStop();

    CPlayMultiFrameImage* Player() const { return m_player.get(); }
    QSlider* Slider() const { return m_slider; }
    QPushButton* BounceButton() const { return m_bounce; }
    QPushButton* StopButton() const { return m_stop; }
    bool StartPending() const { return m_startTimer != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void StartPlayer();

    CImageCell& m_cell;
    ICellHost* m_host;
    CImageObject* m_image;
    int m_direction;
    QSlider* m_slider = nullptr;
    QPushButton* m_bounce = nullptr;
    QPushButton* m_stop = nullptr;
    std::unique_ptr<CPlayMultiFrameImage> m_player;
    int m_startTimer = 0;
};
