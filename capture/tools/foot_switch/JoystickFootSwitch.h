#pragma once
// The foot switch as a Linux joystick (/dev/input/js0, or the path given): reads
// the kernel's joystick events without blocking on the UI thread's event loop and
// reports button changes (axis moves and the initial-state events are ignored).
// Owns the file descriptor and its notifier. UI thread only.

#include "capture/tools/foot_switch/IFootSwitch.h"
#include "platform/core/UniqueFd.h"

#include <string>

class QSocketNotifier;

namespace grapnel {

class JoystickFootSwitch : public IFootSwitch {
public:
    explicit JoystickFootSwitch(std::string device = "/dev/input/js0");
    ~JoystickFootSwitch() override;
    bool Capture(std::function<void(bool down)> onButton) override;
    void Release() override;

private:
    void Read();
    std::string m_device;
    platform::UniqueFd m_fd;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void(bool)> m_onButton;
};

}  // namespace grapnel
