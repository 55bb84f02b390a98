#pragma once
// A foot switch double: tests press and release it by hand.

#include "capture/tools/foot_switch/IFootSwitch.h"

namespace grapnel {

class FakeFootSwitch : public IFootSwitch {
public:
    bool Capture(std::function<void(bool)> onButton) override
    {
        m_onButton = std::move(onButton);
        ++captures;
        return true;
    }
    void Release() override { m_onButton = nullptr; }
    void Press() { if (m_onButton) m_onButton(true); }
    void Lift() { if (m_onButton) m_onButton(false); }
    bool IsCaptured() const { return bool(m_onButton); }
    int captures = 0;

private:
    std::function<void(bool)> m_onButton;
};

}  // namespace grapnel
