#pragma once
// Paints tall widgets (tab panes, group frames, scroll bars) in bands of at most
// kBandRows pixel rows: each band is the widget's own paint event with the
// window's clip narrowed to it, so every pixel comes out as in one paint. Qt's
// raster engine hands a styled fill of 96 rows or more to a thread pool and waits
// for it; waking those threads costs more than the fill, and on a busy machine
// the wait for a free core is longer still. (A long line is drawn whole and cut
// to the clip only then, so lines still go to the pool: see FramePictureStyle.) A
// widget whose paint cannot be narrowed (no raster engine, a clip that is not the
// event's region, a scaled screen) paints as usual. UI thread only; owns nothing
// but its filter.

#include <QtCore/QObject>

class QWidget;

class BandedPainting : public QObject {
public:
    static constexpr int kBandRows = 64;

    explicit BandedPainting(QObject* parent = nullptr) : QObject(parent) {}
    // Paints widget in bands from now on (nothing when it is null).
    void Watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_inBand = false;
};
