/*
 * Cycles a tray icon through frames on a timer: each timeout calls Tick, which checks the frame
 * list and the optional condition, then SetFrame wraps the next index and hands that frame to the
 * icon. Start and Stop only control the timer and never move the frame.
 */
#include "platform/tray/AnimatedTrayIcon.h"

#include "platform/tray/ITrayIcon.h"

#include <QtCore/QTimer>

namespace platform {

AnimatedTrayIcon::AnimatedTrayIcon(ITrayIcon& icon, QList<QIcon> frames, QObject* parent)
    : QObject(parent), m_icon(icon), m_frames(std::move(frames)), m_timer(new QTimer(this))
{
    // The timer is a child of this object, so it is destroyed with it. Tick's result is dropped
    // here; it only matters to direct callers.
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

AnimatedTrayIcon::~AnimatedTrayIcon() = default;

void AnimatedTrayIcon::SetAdvanceCondition(std::function<bool()> condition)
{
    m_condition = std::move(condition);
}

void AnimatedTrayIcon::SetFrame(int index)
{
    if (m_frames.isEmpty())
        return;
    const int count = FrameCount();
    // The double modulo keeps negative indices in range. With 3 frames, -1 % 3 is -1; adding 3
    // gives 2, and 2 % 3 stays 2.
    m_frame = ((index % count) + count) % count;
    m_icon.SetIcon(m_frames.at(m_frame));
}

void AnimatedTrayIcon::Start(std::chrono::milliseconds interval)
{
    // A negative interval is clamped to 0, which makes it a zero-interval Qt timer.
    m_timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, interval.count())));
}

void AnimatedTrayIcon::Stop()
{
    m_timer->stop();
}

bool AnimatedTrayIcon::IsRunning() const
{
    return m_timer->isActive();
}

bool AnimatedTrayIcon::Tick()
{
    // With no frames, or with a condition that returns false, the frame index stays put and the
    // icon is not touched.
    if (m_frames.isEmpty() || (m_condition && !m_condition()))
        return false;
    SetFrame(m_frame + 1);
    return true;
}

}  // namespace platform
