#pragma once
// The time-of-day static (1035): "00:00:00" until started, then the local time
// "%02d:%02d:%02d" refreshed every second. UI thread.

#include <QtWidgets/QLabel>

class QTimer;

namespace grapnel {

class CaptureClock : public QLabel {
public:
    explicit CaptureClock(QWidget* parent = nullptr);
    void Start();
    void Tick();

private:
    QTimer* m_timer;
};

}  // namespace grapnel
