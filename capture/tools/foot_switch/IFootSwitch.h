#pragma once
// The foot switch on the first joystick port: Capture starts reporting button
// presses and releases (true = down) on the UI thread, Release stops. The switch
// exists at most once; Capture on a switch that cannot be opened returns false and
// reports nothing. UI thread only.

#include <functional>
#include <memory>

class QObject;

namespace grapnel {

class IFootSwitch {
public:
    virtual ~IFootSwitch() = default;
    virtual bool Capture(std::function<void(bool down)> onButton) = 0;
    virtual void Release() = 0;
};

// The process's maker (the Linux joystick by default); tests install a fake.
using FootSwitchFactory = std::function<std::unique_ptr<IFootSwitch>()>;
FootSwitchFactory SetFootSwitchFactory(FootSwitchFactory factory);
std::unique_ptr<IFootSwitch> MakeFootSwitch();

}  // namespace grapnel
