/*
 * Forwards each ICaptureControl call unchanged to the wrapped CGrapnelCtrl and returns its result.
 * ConnectGrapnel subscribes one handler to the control's events. That handler dispatches the six
 * known ids to the CapturePanel's Grapnel1_ handlers and ignores other ids. It returns the cookie
 * the caller must later pass to Unadvise.
 */
#include "workstation/adapters/GrapnelCaptureAdapter.h"

#include "workstation/panels/CapturePanel.h"

#include "capture/tools/control/CGrapnelCtrl.h"
#include "platform/core/Log.h"

using grapnel::CGrapnelCtrl;

void GrapnelCaptureAdapter::SetCurrentPath(const QString& path) { m_control.SetCurrentPath(path); }
void GrapnelCaptureAdapter::SetImagePath(const QString& path) { m_control.SetImagePath(path); }
bool GrapnelCaptureAdapter::PassCommand(std::int32_t command, const QString& text)
{
    return m_control.PassCommand(command, text);
}
bool GrapnelCaptureAdapter::CreateTools(const QString& device, std::int32_t totle)
{
    return m_control.CreateTools(device, totle);
}
bool GrapnelCaptureAdapter::ChangeMode(std::int32_t flags) { return m_control.ChangeMode(flags); }
bool GrapnelCaptureAdapter::Clear() { return m_control.Clear(); }
bool GrapnelCaptureAdapter::CloseTools() { return m_control.CloseTools(); }

platform::SinkCookie ConnectGrapnel(CGrapnelCtrl& control, CapturePanel& panel)
{
    return control.Events().Advise([&panel](platform::DispId id, std::span<const platform::Variant> a) {
        // Missing or unconvertible arguments read as an empty string or 0, e.g. a CallAPI with two
        // arguments passes 0 as its third.
        auto text = [&a](std::size_t i) { return i < a.size() ? a[i].ToBStr().value_or(QString()) : QString(); };
        auto number = [&a](std::size_t i) { return i < a.size() ? a[i].ToI4().value_or(0) : 0; };
        // Raised from inside the control: nothing may escape back into it.
        try {
            switch (id) {
            case CGrapnelCtrl::kClose: panel.Grapnel1_Close(); break;
            case CGrapnelCtrl::kCallAPI: panel.Grapnel1_CallAPI(number(0), number(1), number(2)); break;
            case CGrapnelCtrl::kEvenParam: panel.Grapnel1_EvenParam(number(0), text(1)); break;
            case CGrapnelCtrl::kLoadFile: panel.Grapnel1_LoadFile(text(0)); break;
            case CGrapnelCtrl::kSaveFile: panel.Grapnel1_SaveFile(text(0)); break;
            case CGrapnelCtrl::kSaveOK: panel.Grapnel1_SaveOK(); break;
            default: break;
            }
        } catch (const std::exception& e) {
            LOG_ERROR("capture event " << id << ": " << e.what());
        }
    });
}
