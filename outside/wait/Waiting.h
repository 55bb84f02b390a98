#pragma once
// The animated wait control of the library Tolvane: a small widget that turns a
// ring of dots while it waits. StartWait starts the animation (a 80 ms timer),
// StopWait stops it; both may be called any number of times. UI thread only;
// never fails. Created by its ProgID ("TOLVANE.Waiting.1", IWaitingCtrl.h), as
// the host creates it, or directly.

#include "common/report_controls/IWaitingCtrl.h"
#include "platform/automation/DispatchObject.h"

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

class Waiting : public QWidget, public platform::DispatchObject<Waiting>, public IWaitingCtrl {
    Q_OBJECT
public:
    static constexpr int kDots = 12;
    static constexpr int kIntervalMs = 80;

    explicit Waiting(QWidget* parent = nullptr);

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    void StartWait() override;
    void StopWait() override;
    bool IsWaiting() const { return m_timer.isActive(); }
    // The dot drawn brightest; advances once per tick while waiting.
    int Phase() const { return m_phase; }

    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_phase = 0;
};
