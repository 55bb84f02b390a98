#pragma once
// Animates a tray icon: a timer steps through a list of frames and sets each on the
// icon. An optional condition is asked on every tick; the frame only advances while
// it holds. Does not own the icon; UI thread only.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QIcon>

#include <chrono>
#include <functional>

class QTimer;

namespace platform {

class ITrayIcon;

class AnimatedTrayIcon final : public QObject {
    Q_OBJECT
public:
    // `icon` must outlive this object.
    AnimatedTrayIcon(ITrayIcon& icon, QList<QIcon> frames, QObject* parent = nullptr);
    ~AnimatedTrayIcon() override;

    // Steps only while `condition` returns true; no condition = always step.
    void SetAdvanceCondition(std::function<bool()> condition);

    // Shows frame `index` (taken modulo the frame count) on the icon.
    void SetFrame(int index);
    int Frame() const { return m_frame; }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }

    // (Re)starts the timer; the frame stays where it is.
    void Start(std::chrono::milliseconds interval);
    void Stop();
    bool IsRunning() const;

    // One tick: advances cyclically when the condition holds. Returns whether it did.
    bool Tick();

private:
    ITrayIcon& m_icon;
    QList<QIcon> m_frames;
    int m_frame = 0;
    std::function<bool()> m_condition;
    QTimer* m_timer = nullptr;
};

}  // namespace platform
