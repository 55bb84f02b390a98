/*
 * Forwards IThumbnailStrip calls to CDisplayIconCtrl, mapping IconSum, SetSelTotle and ImSelect
 * onto GetIconSum, SetSeltotle and GetImSelect. ConnectDisplayIcon subscribes to the strip and
 * returns the cookie for unsubscribing.
 */
#include "workstation/assembly/DisplayIconAdapter.h"

#include "workstation/panels/ImagePanel.h"

#include "viewer/controls/strip/CDisplayIconCtrl.h"

bool DisplayIconAdapter::SetIcon(std::int32_t hd, std::int32_t series) { return m_ctrl.SetIcon(hd, series); }
bool DisplayIconAdapter::SetPos(std::int32_t pos) { return m_ctrl.SetPos(pos); }
std::int32_t DisplayIconAdapter::GetIcon(std::int32_t select) { return m_ctrl.GetIcon(select); }
std::int32_t DisplayIconAdapter::IconSum() const { return m_ctrl.GetIconSum(); }
void DisplayIconAdapter::SetSelTotle(std::int32_t perPage) { m_ctrl.SetSeltotle(perPage); }
bool DisplayIconAdapter::Update(std::int32_t icon) { return m_ctrl.Update(icon); }
bool DisplayIconAdapter::Update1(std::int32_t hd) { return m_ctrl.Update1(hd); }
std::int32_t DisplayIconAdapter::ImSelect() const { return m_ctrl.GetImSelect(); }
void DisplayIconAdapter::SetImSelect(std::int32_t icon) { m_ctrl.SetImSelect(icon); }

platform::SinkCookie ConnectDisplayIcon(CDisplayIconCtrl& strip, ImagePanel& panel)
{
    return strip.Advise([&panel](platform::DispId id, std::span<const platform::Variant> a) {
        // Only a SelectChange with at least three arguments reaches the panel; other events and
        // shorter ones are dropped. An argument that is not I4 reads as 0.
        if (id == CDisplayIconCtrl::EVENT_SelectChange && a.size() >= 3)
            panel.DisplayIcon_SelectChange(a[0].ToI4().value_or(0), a[1].ToI4().value_or(0), a[2].ToI4().value_or(0));
    });
}
