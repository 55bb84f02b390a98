/*
 * Opens a Linux joystick device without blocking and turns its button events into down/up
 * callbacks, driven by a QSocketNotifier on the UI thread's event loop; also holds the
 * process-wide factory that MakeFootSwitch calls.
 */
#include "capture/tools/foot_switch/JoystickFootSwitch.h"

#include <QtCore/QSocketNotifier>

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

namespace grapnel {

namespace {
FootSwitchFactory& Factory()
{
    static FootSwitchFactory factory = [] { return std::make_unique<JoystickFootSwitch>(); };
    return factory;
}
}  // namespace

FootSwitchFactory SetFootSwitchFactory(FootSwitchFactory factory)
{
    FootSwitchFactory previous = std::move(Factory());
    // A null factory puts back the default joystick maker, so the factory is never left empty.
    Factory() = factory ? std::move(factory) : FootSwitchFactory([] { return std::make_unique<JoystickFootSwitch>(); });
    return previous;
}

std::unique_ptr<IFootSwitch> MakeFootSwitch() { return Factory()(); }

JoystickFootSwitch::JoystickFootSwitch(std::string device) : m_device(std::move(device)) {}

JoystickFootSwitch::~JoystickFootSwitch() { Release(); }

bool JoystickFootSwitch::Capture(std::function<void(bool)> onButton)
{
    // Release first, so a second Capture closes the earlier descriptor and notifier; on a failed
    // open the callback is not kept.
    Release();
    m_fd.Reset(::open(m_device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!m_fd)
        return false;
    m_onButton = std::move(onButton);
    m_notifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { Read(); });
    return true;
}

void JoystickFootSwitch::Release()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_fd.Reset();
    m_onButton = nullptr;
}

void JoystickFootSwitch::Read()
{
    js_event event{};
    // Non-blocking reads drain every whole event queued; m_fd is checked each round so the loop
    // stops once Release has reset it.
    while (m_fd && ::read(m_fd.Get(), &event, sizeof event) == ssize_t(sizeof event)) {
        if ((event.type & JS_EVENT_INIT) != 0 || (event.type & JS_EVENT_BUTTON) == 0)
            continue;
        if (m_onButton)
            m_onButton(event.value != 0);
    }
    if (m_fd && errno != EAGAIN) {
        // The device went away: stop listening.
        if (m_notifier != nullptr)
            m_notifier->setEnabled(false);
    }
}

}  // namespace grapnel
